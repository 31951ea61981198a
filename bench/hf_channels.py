#!/usr/bin/env python3
"""Character error rate and CPU time of ttytu and minimodem on simulated HF channels.

Called by hf_channels.sh. One text (from a fixed seed) is sent by `ttytu encode` through each
channel condition at each SNR (signal power over noise power in 3 kHz), every file with its own
seed derived from --seed; `ttytu decode` and `minimodem --rx ... rtty` decode the same file, and
the character error rate is the edit distance over the characters sent.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from modem_snr import cer, make_text, no_signal_table  # noqa: E402

MARK, SPACE = 2125, 2295

# name, ttytu encode options, minimodem tone options. minimodem is given the tones outright
# except where they move (drift): there --auto-carrier finds the idle mark and --inverted puts
# space above it, as these signals have it.
CONDITIONS = [
    ("white noise", [], None),
    ("two-path good", ["--fading", "good"], None),
    ("two-path moderate", ["--fading", "moderate"], None),
    ("two-path poor", ["--fading", "poor"], None),
    ("selective 0.5 Hz", ["--selective", "0.5"], None),
    ("impulses 20/s 1ms +30dB", ["--impulses", "20:1:30"], None),
    ("interferer 1875 Hz 0dB", ["--interferer", "1875:0"], None),
    ("drift 100 Hz", ["--drift", "100"], ["--auto-carrier", "--inverted"]),
    ("slow sender 3%", ["--speed-error", "-3"], None),
    ("clipped 6 dB", ["--clip", "-6"], None),
    ("level -50 dB", ["--level", "-50"], None),
    ("level +10 dB (clips)", ["--level", "10"], None),
]
SNRS = [20, 10, 6, 2, 0, -2, -6]


def run(cmd):
    """Standard output of `cmd` and the CPU time (user + system) it took: its own rusage, so
    that several decoders can run at once."""
    p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    out = p.stdout.read()
    p.stdout.close()
    _, status, usage = os.wait4(p.pid, 0)
    p.returncode = os.waitstatus_to_exitcode(status)
    return out.decode("ascii", "replace"), usage.ru_utime + usage.ru_stime


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("ttytu")
    ap.add_argument("--seed", type=int, default=2026)
    ap.add_argument("--chars", type=int, default=2400)
    ap.add_argument("--rate", type=int, default=8000)
    ap.add_argument("--snrs", default=",".join(map(str, SNRS)))
    ap.add_argument("--only", default="", help="conditions whose name contains this text")
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--quick", action="store_true", help="600 characters, SNR +10, +2 and -2 dB")
    ap.add_argument("--no-signal-seconds", type=float, default=60,
                    help="length of the noise and carrier files (0: none)")
    args = ap.parse_args()
    if not shutil.which("minimodem"):
        sys.exit("hf_channels: minimodem is not installed (scripts/install-deps.sh)")
    snrs = [float(s) for s in args.snrs.split(",")]
    if args.quick:
        args.chars = 600
        snrs = [10, 2, -2]
    conditions = [c for c in CONDITIONS if args.only in c[0]]
    text = make_text(args.seed, args.chars)

    print(f"ttytu vs minimodem on simulated HF channels: {len(text)} characters, 45.45 baud, 170 Hz shift "
          f"({MARK}/{SPACE} Hz), {args.rate} Hz, seed {args.seed}")
    print("SNR: signal power over noise power in 3 kHz; CER: edit distance / characters sent; "
          "CPU: user + system seconds of each decoder")
    header = f"{'condition':<24} {'SNR dB':>6} {'ttytu CER':>10} {'minimodem CER':>14} {'ttytu CPU s':>12} {'minimodem CPU s':>16}"
    print(header)
    with tempfile.TemporaryDirectory() as tmp:
        text_file = os.path.join(tmp, "sent.txt")
        with open(text_file, "w") as f:
            f.write(text)

        def one(job):
            index, (name, extra, mm_tones), snr = job
            wav = os.path.join(tmp, f"{index}.wav")
            seed = args.seed * 1000 + index
            subprocess.run([args.ttytu, "encode", text_file, "-o", wav, "--rate", str(args.rate), "--snr", str(snr),
                            "--seed", str(seed)] + extra, check=True)
            ours, t_ours = run([args.ttytu, "decode", wav])
            tones = mm_tones or ["-M", str(MARK), "-S", str(SPACE)]
            theirs, t_theirs = run(["minimodem", "--rx", "-q", "-f", wav, "rtty"] + tones)
            os.unlink(wav)
            return name, snr, cer(text, ours), cer(text, theirs), t_ours, t_theirs

        jobs = [(i, c, s) for i, (c, s) in enumerate((c, s) for c in conditions for s in snrs)]
        totals = [0.0, 0.0]
        last = None
        with ThreadPoolExecutor(max_workers=args.jobs) as pool:
            for name, snr, c_ours, c_theirs, t_ours, t_theirs in pool.map(one, jobs):
                if last is not None and name != last:
                    print()
                last = name
                totals[0] += t_ours
                totals[1] += t_theirs
                print(f"{name:<24} {snr:>+6.0f} {100 * c_ours:>9.2f}% {100 * c_theirs:>13.2f}% "
                      f"{t_ours:>12.2f} {t_theirs:>16.2f}", flush=True)
    print(f"\n{'total CPU seconds':<24} {'':>6} {'':>10} {'':>14} {totals[0]:>12.2f} {totals[1]:>16.2f}")

    if args.no_signal_seconds > 0 and not args.only:
        print()
        no_signal_table(args.ttytu, args.rate, args.no_signal_seconds, args.seed)


if __name__ == "__main__":
    main()
