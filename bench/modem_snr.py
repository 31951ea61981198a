#!/usr/bin/env python3
"""Character error rate and decoding speed of ttytu against minimodem over a noise sweep.

Called by modem_snr.sh. Text is generated from a fixed seed, sent through `ttytu encode` with
white Gaussian noise at each SNR (signal power over noise power in 3 kHz), decoded by
`ttytu decode` and by `minimodem --rx ... rtty`, and compared by edit distance.
"""
import argparse
import os
import random
import resource
import shutil
import subprocess
import sys
import tempfile

LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
FIGURES = "0123456789-./"


def make_text(seed, chars):
    rng = random.Random(seed)
    out, line = [], 0
    while sum(len(w) for w in out) < chars:
        if rng.random() < 0.25:
            word = "".join(rng.choice(FIGURES) for _ in range(rng.randint(1, 5)))
        else:
            word = "".join(rng.choice(LETTERS) for _ in range(rng.randint(1, 8)))
        line += len(word) + 1
        if line > 60:
            out.append(word + "\n")
            line = 0
        else:
            out.append(word + " ")
    return "".join(out)


def edit_distance(a, b):
    """Levenshtein distance, bit-parallel (Myers/Hyyro): fast enough for long texts in Python."""
    if not a:
        return len(b)
    m = len(a)
    peq = {}
    for i, c in enumerate(a):
        peq[c] = peq.get(c, 0) | (1 << i)
    mask = (1 << m) - 1
    high = 1 << (m - 1)
    pv, mv, score = mask, 0, m
    for c in b:
        eq = peq.get(c, 0)
        xv = eq | mv
        xh = (((eq & pv) + pv) ^ pv) | eq
        ph = mv | (~(xh | pv) & mask)
        mh = pv & xh
        if ph & high:
            score += 1
        elif mh & high:
            score -= 1
        ph = ((ph << 1) | 1) & mask
        mh = (mh << 1) & mask
        pv = mh | (~(xv | ph) & mask)
        mv = ph & xv
    return score


def normalise(text):
    return text.replace("\r", "").rstrip("\n")


def cer(sent, got):
    s, g = normalise(sent), normalise(got)
    return edit_distance(s, g) / max(len(s), 1)


def timed(cmd, repeat):
    """Output of `cmd` and its least CPU time (user + system) over `repeat` runs: the machine
    may be busy with other work, which inflates wall time and, less so, CPU time."""
    best = None
    for _ in range(repeat):
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        result = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=False)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
        best = cpu if best is None else min(best, cpu)
    return result.stdout.decode("ascii", "replace"), max(best, 1e-3)


def write_wav(path, samples, rate):
    """16-bit mono WAV of float samples in -1..1."""
    import struct
    import wave
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b"".join(struct.pack("<h", max(-32767, min(32767, round(v * 32767)))) for v in samples))


# Files with no RTTY on them: white noise alone, and a steady carrier (with a little noise) on
# the mark tone, between the tones and on the space tone. Nothing should be printed from any.
NO_SIGNAL = [("noise only", None, None), ("carrier on mark", 2125.0, 30.0),
             ("carrier between tones", 2210.0, 30.0), ("carrier on space", 2295.0, 30.0)]


def no_signal_files(directory, rate, seconds, seed):
    """(name, path) of the files of NO_SIGNAL: noise at 0.25 RMS; a carrier at 0.35 amplitude
    with noise `snr` dB below it in 3 kHz."""
    import math
    import random
    rng = random.Random(seed)
    n = int(rate * seconds)
    files = []
    for index, (name, hz, snr) in enumerate(NO_SIGNAL):
        if hz is None:
            samples = [rng.gauss(0, 0.25) for _ in range(n)]
        else:
            amplitude = 0.35
            # Noise power in 3 kHz = carrier power / 10^(snr/10); over the whole band rate/2.
            sigma = math.sqrt(amplitude ** 2 / 2 / 10 ** (snr / 10) * (rate / 2) / 3000)
            w = 2 * math.pi * hz / rate
            samples = [amplitude * math.sin(w * i) + rng.gauss(0, sigma) for i in range(n)]
        path = os.path.join(directory, f"nosignal{index}.wav")
        write_wav(path, samples, rate)
        files.append((name, path))
    return files


def printed(text):
    """Characters a decoder printed, line ends not counted."""
    return len(text.replace("\r", "").replace("\n", ""))


def no_signal_table(ttytu, rate, seconds, seed):
    """Characters each decoder prints from files that hold no RTTY signal."""
    print(f"No signal: characters printed from {seconds:.0f} s of each file ({rate} Hz, seed {seed}); "
          "carriers 30 dB above the noise in 3 kHz")
    print(f"{'file':<24} {'ttytu chars':>12} {'minimodem chars':>16}")
    with tempfile.TemporaryDirectory() as tmp:
        for name, wav in no_signal_files(tmp, rate, seconds, seed):
            ours = subprocess.run([ttytu, "decode", wav], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
            theirs = subprocess.run(["minimodem", "--rx", "-q", "-f", wav, "rtty", "-M", "2125", "-S", "2295"],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
            print(f"{name:<24} {printed(ours.decode('ascii', 'replace')):>12} "
                  f"{printed(theirs.decode('ascii', 'replace')):>16}", flush=True)


def minimodem_tones(extra):
    """minimodem's tone options. On the nominal tones they are given outright. For a mistuned
    signal the receiver has to find them: --auto-carrier locks onto the strongest tone (the
    idle mark) and puts space the rtty mode's shift away from it, which in minimodem's rtty
    mode is below mark, while these signals have space above mark (2125/2295 Hz); --inverted
    puts it on the right side. Without it nearly every character is wrong even on a clean
    signal; with it a clean 30 or 60 Hz off signal decodes without error, and in noise about
    as well as with the true tones given by hand."""
    if "--mistune" in extra:
        return ["--auto-carrier", "--inverted"]
    return ["-M", "2125", "-S", "2295"]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("ttytu")
    ap.add_argument("--seed", type=int, default=4711)
    ap.add_argument("--chars", type=int, default=3000)
    ap.add_argument("--rate", type=int, default=8000)
    ap.add_argument("--snrs", default="-12,-11,-10,-9,-8,-7,-6,-5,-4,-3,-2,-1,0")
    ap.add_argument("--extra-snrs", default="-8,-6,-4", help="SNRs of the mistuned and faded cases")
    ap.add_argument("--repeat", type=int, default=3, help="runs of each decoder; the least CPU time counts")
    ap.add_argument("--no-signal-seconds", type=float, default=60, help="length of the noise and carrier files")
    args = ap.parse_args()
    if not shutil.which("minimodem"):
        sys.exit("modem_snr: minimodem is not installed (scripts/install-deps.sh)")

    text = make_text(args.seed, args.chars)
    cases = [("nominal", snr, []) for snr in map(float, args.snrs.split(","))]
    for snr in map(float, args.extra_snrs.split(",")):
        cases += [("30 Hz off", snr, ["--mistune", "30"]), ("60 Hz off", snr, ["--mistune", "60"]),
                  ("1 s fade", snr, ["--fade", "60:1"])]

    print(f"ttytu vs minimodem: {len(text)} characters, 45.45 baud, 170 Hz shift, {args.rate} Hz, "
          f"seed {args.seed}")
    print("SNR in 3 kHz; CER = edit distance / characters sent; speed = audio seconds / CPU seconds "
          f"(user + system, least of {args.repeat} runs)")
    print(f"{'case':<10} {'SNR dB':>6} {'ttytu CER':>10} {'minimodem CER':>14} {'ttytu x RT':>11} {'minimodem x RT':>15}")
    with tempfile.TemporaryDirectory() as tmp:
        text_file = os.path.join(tmp, "sent.txt")
        with open(text_file, "w") as f:
            f.write(text)
        for name, snr, extra in cases:
            wav = os.path.join(tmp, "signal.wav")
            subprocess.run([args.ttytu, "encode", text_file, "-o", wav, "--rate", str(args.rate), "--snr", str(snr),
                            "--seed", str(args.seed + int(snr * 10) + len(extra))] + extra, check=True)
            seconds = os.path.getsize(wav) / 2 / args.rate
            ours, t_ours = timed([args.ttytu, "decode", wav], args.repeat)
            theirs, t_theirs = timed(["minimodem", "--rx", "-q", "-f", wav, "rtty"] + minimodem_tones(extra),
                                     args.repeat)
            print(f"{name:<10} {snr:>6.1f} {100 * cer(text, ours):>9.2f}% {100 * cer(text, theirs):>13.2f}% "
                  f"{seconds / t_ours:>11.0f} {seconds / t_theirs:>15.0f}", flush=True)
    print()
    no_signal_table(args.ttytu, args.rate, args.no_signal_seconds, args.seed)


if __name__ == "__main__":
    main()
