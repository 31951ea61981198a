#!/usr/bin/env python3
"""A crowded band: a weak station beside a strong one, and a busy band for `ttytu decode --all`.

Called by crowded_band.sh. Every station sends its own known text (from its own seed), made by
`ttytu encode` on its own (with two-path fading where a row says so) and mixed here with the
others at its level and white noise: a station's SNR is its power over the noise power in
3 kHz, as `ttytu encode --snr` has it.

Part 1, one neighbour: the target at +10 dB SNR, a neighbour 150-400 Hz below or above it
(mark to mark) at 0 to +30 dB over the target, sending for as long as the target does; also with both stations fading. The target's
CER from `ttytu decode` with the default squelch, with `--squelch 0`, and from minimodem given
the tones; then CPU seconds per audio second of each.

Part 2, busy bands: files of 8-10 stations 220-350 Hz apart with levels over 30 dB (+10 to
+40 dB SNR), some fading, decoded by `ttytu decode --all` (default squelch and --squelch 0)
and, for comparison, by minimodem once per station with its tones. A station is copied when
its CER is below 50 %; each line is given to the station whose mark is nearest its tag (within
60 Hz); a line with a tag near no station is invented; a station whose lines carry more than
one tag is tagged twice. "alone": each station in a file of its own (the same noise), by
`ttytu decode`.
"""
import argparse
import array
import math
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import wave
from concurrent.futures import ProcessPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from hf_channels import run  # noqa: E402
from modem_snr import cer, make_text  # noqa: E402

SHIFT = 170
TARGET_MARK = 1500
TARGET_SNR = 10
SPACINGS = [150, 200, 250, 300, 400]
LEVELS = [0, 10, 20, 30]
# (spacing, level) of the rows repeated with both stations fading (two-path, --fading below).
FADED = [(250, 10), (300, 20), (400, 20), (400, 30), (250, 20)]
BUSY_SIZES = [9, 9, 8, 10]
BUSY_LOW, BUSY_HIGH = 350, 2800  # lowest and highest mark: both tones inside the --all range, 300-3000 Hz
TAG_MATCH_HZ = 60


def read_wav(path):
    with wave.open(path, "rb") as w:
        data = array.array("h")
        data.frombytes(w.readframes(w.getnframes()))
    return data


def encode_station(ttytu, directory, name, text, mark, rate, seed, fading):
    """One station alone, no noise: its samples as floats."""
    text_file = os.path.join(directory, name + ".txt")
    wav = os.path.join(directory, name + ".wav")
    with open(text_file, "w") as f:
        f.write(text)
    cmd = [ttytu, "encode", text_file, "-o", wav, "--rate", str(rate), "--mark", str(mark), "--seed", str(seed)]
    if fading:
        cmd += ["--fading", fading]
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    samples = read_wav(wav)
    os.unlink(wav)
    os.unlink(text_file)
    return [v / 32767.0 for v in samples]


def mix(path, stations, snrs, rate, seed):
    """Writes the stations (float lists) at their SNRs (dB in 3 kHz) over white noise of unit
    variance, scaled as a whole into the 16-bit range."""
    n = max(len(s) for s in stations)
    out = [0.0] * n
    for samples, snr in zip(stations, snrs):
        power = sum(v * v for v in samples) / max(len(samples), 1)
        # Noise power in 3 kHz is 3000 / (rate / 2) of the unit variance.
        gain = math.sqrt(10 ** (snr / 10) * 3000 / (rate / 2) / max(power, 1e-30))
        for i, v in enumerate(samples):
            out[i] += gain * v
    rng = random.Random(seed)
    gauss = rng.gauss
    out = [v + gauss(0.0, 1.0) for v in out]
    scale = 0.9 / max(max(abs(v) for v in out), 1e-9)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(array.array("h", (round(v * scale * 32767) for v in out)).tobytes())
    return n / rate


def tones(mark):
    return ["-M", str(mark), "-S", str(mark + SHIFT)]


# ---- part 1: one neighbour ----

def neighbour_rows(fading):
    rows = [(None, None, None)]
    for spacing in SPACINGS:
        for level in LEVELS:
            for side in (-1, 1):
                rows.append((spacing, level, side))
    faded = [(None, None, None)] + [(sp, lv, side) for sp, lv in FADED for side in (-1, 1)]
    return [(r, None) for r in rows] + [(r, fading) for r in faded]


def neighbour_job(job):
    ttytu, index, (spacing, level, side), fading, chars, rate, seed = job
    with tempfile.TemporaryDirectory() as tmp:
        text = make_text(seed * 1000 + index, chars)
        stations = [encode_station(ttytu, tmp, "target", text, TARGET_MARK, rate, seed * 1000 + index, fading)]
        snrs = [TARGET_SNR]
        if spacing is not None:
            other = make_text(seed * 1000 + index + 500, chars + chars // 4)
            # The neighbour sends for as long as the target, no longer.
            stations.append(encode_station(ttytu, tmp, "neighbour", other, TARGET_MARK + side * spacing, rate,
                                           seed * 1000 + index + 500, fading)[:len(stations[0])])
            snrs.append(TARGET_SNR + level)
        wav = os.path.join(tmp, "band.wav")
        seconds = mix(wav, stations, snrs, rate, seed * 1000 + index)
        mark = ["--mark", str(TARGET_MARK)]
        ours, t_ours = run([ttytu, "decode", wav] + mark)
        open_, t_open = run([ttytu, "decode", "--squelch", "0", wav] + mark)
        theirs, t_theirs = run(["minimodem", "--rx", "-q", "-f", wav, "rtty"] + tones(TARGET_MARK))
    return (cer(text, ours), cer(text, open_), cer(text, theirs), len(ours.strip()) == 0, t_ours, t_open,
            t_theirs, seconds)


def part_neighbour(args, pool):
    rows = neighbour_rows(args.fading)
    jobs = [(args.ttytu, i, r, f, args.chars, args.rate, args.seed) for i, (r, f) in enumerate(rows)]
    print(f"One neighbour: target mark {TARGET_MARK} Hz at {TARGET_SNR:+d} dB SNR in 3 kHz, "
          f"{args.chars} characters, 45.45 baud, {SHIFT} Hz shift, {args.rate} Hz, seed {args.seed}")
    print("neighbour: mark this far below (-) or above (+) the target's, level over the target; "
          "CER of the target's text")
    print(f"{'neighbour':<12} {'level':>6} {'fading':>9} {'ttytu':>8} {'squelch 0':>10} {'minimodem':>10}  note")
    totals = [0.0, 0.0, 0.0, 0.0]
    for (row, fading), result in zip(rows, pool.map(neighbour_job, jobs)):
        spacing, level, side = row
        c_ours, c_open, c_theirs, silent, t_ours, t_open, t_theirs, seconds = result
        for k, t in enumerate((t_ours, t_open, t_theirs, seconds)):
            totals[k] += t
        where = "none" if spacing is None else f"{side * spacing:+d} Hz"
        lvl = "" if level is None else f"{level:+d} dB"
        notes = []
        if silent and c_open < 0.5:
            notes.append("silent")
        if c_ours > c_theirs + 0.005:
            notes.append("worse than minimodem")
        print(f"{where:<12} {lvl:>6} {fading or '-':>9} {100 * c_ours:>7.2f}% {100 * c_open:>9.2f}% "
              f"{100 * c_theirs:>9.2f}%  {', '.join(notes)}", flush=True)
    print(f"CPU seconds for {totals[3]:.0f} s of audio: ttytu {totals[0]:.2f}, ttytu --squelch 0 {totals[1]:.2f}, "
          f"minimodem {totals[2]:.2f}; CPU per audio second ttytu/minimodem {totals[0] / max(totals[2], 1e-9):.2f}")
    return totals


# ---- part 2: busy bands ----

def busy_band(seed, size):
    """(mark, snr, fading) of each station of one busy band."""
    rng = random.Random(seed)
    while True:
        gaps = [rng.uniform(220, 350) for _ in range(size - 1)]
        if BUSY_LOW + sum(gaps) <= BUSY_HIGH:
            break
    start = rng.uniform(BUSY_LOW, BUSY_HIGH - sum(gaps))
    marks, at = [], start
    for gap in [0] + gaps:
        at += gap
        marks.append(int(round(at)))
    # Levels over 30 dB, the weakest and the strongest always among them.
    snrs = [rng.uniform(10, 40) for _ in marks]
    snrs[rng.randrange(size)] = 10.0
    snrs[rng.randrange(size)] = 40.0
    fadings = [rng.choice(["good", "moderate"]) if rng.random() < 0.3 else None for _ in marks]
    return list(zip(marks, snrs, fadings))


def score_all(output, stations, texts):
    """Per station (CER, number of tags), and the invented lines, from --all output."""
    got = [[] for _ in stations]
    tags = [set() for _ in stations]
    invented = 0
    for line in output.splitlines():
        m = re.match(r"\[(\d+) Hz\] (.*)", line)
        if not m:
            continue
        tag = int(m.group(1))
        nearest = min(range(len(stations)), key=lambda k: abs(stations[k][0] - tag))
        if abs(stations[nearest][0] - tag) > TAG_MATCH_HZ:
            invented += 1
            continue
        got[nearest].append(m.group(2))
        tags[nearest].add(tag)
    return [(cer(texts[k], "\n".join(got[k]) + "\n") if got[k] else 1.0, len(tags[k])) for k in range(len(stations))], invented


def busy_job(job):
    ttytu, index, size, chars, rate, seed, alone = job
    band_seed = seed * 100 + index
    stations = busy_band(band_seed, size)
    texts = [make_text(band_seed * 100 + k, chars) for k in range(size)]
    with tempfile.TemporaryDirectory() as tmp:
        samples = [encode_station(ttytu, tmp, f"s{k}", texts[k], mark, rate, band_seed * 100 + k, fading)
                   for k, (mark, _, fading) in enumerate(stations)]
        wav = os.path.join(tmp, "band.wav")
        seconds = mix(wav, samples, [s[1] for s in stations], rate, band_seed)
        ours, t_ours = run([ttytu, "decode", "--all", wav])
        open_, t_open = run([ttytu, "decode", "--all", "--squelch", "0", wav])
        mm, t_mm = [], 0.0
        for mark, _, _ in stations:
            out, t = run(["minimodem", "--rx", "-q", "-f", wav, "rtty"] + tones(mark))
            mm.append(out)
            t_mm += t
        lone = []
        if alone:
            for k, (mark, snr, _) in enumerate(stations):
                mix(wav, [samples[k]], [snr], rate, band_seed)
                out, _ = run([ttytu, "decode", "--mark", str(mark), wav])
                lone.append(cer(texts[k], out))
    ours_scored, ours_invented = score_all(ours, stations, texts)
    open_scored, open_invented = score_all(open_, stations, texts)
    mm_cer = [cer(texts[k], mm[k]) for k in range(size)]
    return (stations, ours_scored, ours_invented, open_scored, open_invented, mm_cer, lone, t_ours, t_open, t_mm,
            seconds)


def part_busy(args, pool):
    jobs = [(args.ttytu, i, size, args.busy_chars, args.rate, args.seed, not args.no_alone)
            for i, size in enumerate(BUSY_SIZES)]
    print(f"Busy bands: {len(BUSY_SIZES)} files of {', '.join(map(str, BUSY_SIZES))} stations 220-350 Hz apart "
          f"(marks {BUSY_LOW}-{BUSY_HIGH} Hz), +10 to +40 dB SNR, 3 in 10 fading (good or moderate), "
          f"{args.busy_chars} characters each, {args.rate} Hz, seed {args.seed}")
    print("CER of each station's text; copied: CER below 50 %; tags: how many tags its lines carried")
    print(f"{'file':>4} {'mark':>6} {'SNR':>4} {'fading':>9} {'--all':>8} {'tags':>4} {'sq 0':>8} {'tags':>4} "
          f"{'minimodem':>10} {'alone':>8}")
    sums = {"stations": 0, "ours": 0, "open": 0, "mm": 0, "alone": 0, "ours_twice": 0, "open_twice": 0,
            "ours_invented": 0, "open_invented": 0, "t_ours": 0.0, "t_open": 0.0, "t_mm": 0.0, "seconds": 0.0}
    for index, result in enumerate(pool.map(busy_job, jobs)):
        stations, ours, ours_inv, open_, open_inv, mm, lone, t_ours, t_open, t_mm, seconds = result
        for k, (mark, snr, fading) in enumerate(stations):
            alone = f"{100 * lone[k]:>7.2f}%" if lone else f"{'-':>8}"
            print(f"{index + 1:>4} {mark:>6} {snr:>+4.0f} {fading or '-':>9} {100 * ours[k][0]:>7.2f}% {ours[k][1]:>4} "
                  f"{100 * open_[k][0]:>7.2f}% {open_[k][1]:>4} {100 * mm[k]:>9.2f}% {alone}")
            sums["stations"] += 1
            sums["ours"] += ours[k][0] < 0.5
            sums["open"] += open_[k][0] < 0.5
            sums["mm"] += mm[k] < 0.5
            sums["alone"] += bool(lone) and lone[k] < 0.5
            sums["ours_twice"] += ours[k][1] > 1
            sums["open_twice"] += open_[k][1] > 1
        print(f"{'':>4} invented lines: --all {ours_inv}, --squelch 0 {open_inv}", flush=True)
        sums["ours_invented"] += ours_inv
        sums["open_invented"] += open_inv
        for key, t in (("t_ours", t_ours), ("t_open", t_open), ("t_mm", t_mm), ("seconds", seconds)):
            sums[key] += t
    n = sums["stations"]
    print(f"{'decoder':<34} {'copied':>8} {'invented':>9} {'tagged twice':>13} {'CPU s':>7} {'% of a core':>12}")
    for name, key, inv, twice, t in (("ttytu decode --all", "ours", "ours_invented", "ours_twice", "t_ours"),
                                     ("ttytu decode --all --squelch 0", "open", "open_invented", "open_twice", "t_open"),
                                     ("minimodem, once per station", "mm", None, None, "t_mm")):
        print(f"{name:<34} {sums[key]:>4}/{n:<3} {sums[inv] if inv else '-':>9} {sums[twice] if twice else '-':>13} "
              f"{sums[t]:>7.2f} {100 * sums[t] / sums['seconds']:>11.2f}%")
    if not args.no_alone:
        print(f"{'each station alone (ttytu decode)':<34} {sums['alone']:>4}/{n:<3}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("ttytu")
    ap.add_argument("--seed", type=int, default=2026)
    ap.add_argument("--chars", type=int, default=600, help="the target's text in part 1")
    ap.add_argument("--busy-chars", type=int, default=300, help="each station's text in part 2")
    ap.add_argument("--rate", type=int, default=8000)
    ap.add_argument("--fading", default="good", help="two-path fading of the faded rows of part 1")
    ap.add_argument("--part", choices=["all", "neighbour", "busy"], default="all")
    ap.add_argument("--no-alone", action="store_true", help="part 2 without each station decoded alone")
    ap.add_argument("--jobs", type=int, default=2)
    args = ap.parse_args()
    if not shutil.which("minimodem"):
        sys.exit("crowded_band: minimodem is not installed (scripts/install-deps.sh)")
    with ProcessPoolExecutor(max_workers=args.jobs) as pool:
        if args.part in ("all", "neighbour"):
            part_neighbour(args, pool)
        if args.part == "all":
            print()
        if args.part in ("all", "busy"):
            part_busy(args, pool)


if __name__ == "__main__":
    main()
