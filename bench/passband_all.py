#!/usr/bin/env python3
"""CPU cost of decoding eight RTTY signals in the passband at once.

Called by passband_all.sh. `ttytu encode` makes one recording at 48 kHz with eight stations
330 Hz apart across 300-3000 Hz (one sending a known text, seven sending random letters);
`ttytu decode --all` decodes them all in one run, minimodem once per station with its tones.
Printed: the CPU time of each as a share of one core, how many stations each found, and the
error rate on the known text.
"""
import argparse
import os
import re
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from hf_channels import run  # noqa: E402
from modem_snr import cer, make_text  # noqa: E402

MARKS = [350, 680, 1010, 1340, 1670, 2000, 2330, 2660]
KNOWN = 2000


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("ttytu")
    ap.add_argument("--seed", type=int, default=2026)
    ap.add_argument("--chars", type=int, default=1200)
    ap.add_argument("--rate", type=int, default=48000)
    ap.add_argument("--snr", type=float, default=6, help="each station's SNR in 3 kHz")
    ap.add_argument("--repeat", type=int, default=3, help="runs of each decoder; the least CPU time counts")
    args = ap.parse_args()
    if not shutil.which("minimodem"):
        sys.exit("passband_all: minimodem is not installed (scripts/install-deps.sh)")
    text = make_text(args.seed, args.chars)
    with tempfile.TemporaryDirectory() as tmp:
        text_file = os.path.join(tmp, "sent.txt")
        with open(text_file, "w") as f:
            f.write(text)
        wav = os.path.join(tmp, "band.wav")
        others = []
        for mark in MARKS:
            if mark != KNOWN:
                others += ["--interferer", f"{mark}:0"]
        subprocess_args = [args.ttytu, "encode", text_file, "-o", wav, "--rate", str(args.rate), "--mark", str(KNOWN),
                           "--snr", str(args.snr), "--seed", str(args.seed)] + others
        out, _ = run(subprocess_args)
        seconds = (os.path.getsize(wav) - 44) / 2 / args.rate

        best_all, lines = None, ""
        for _ in range(args.repeat):
            out, cpu = run([args.ttytu, "decode", "--all", wav])
            if best_all is None or cpu < best_all:
                best_all, lines = cpu, out
        tags = {}
        for line in lines.splitlines():
            m = re.match(r"\[(\d+) Hz\] (.*)", line)
            if m:
                tags.setdefault(int(m.group(1)), []).append(m.group(2))
        found = sorted(tags)
        known = next((t for t in found if abs(t - KNOWN) <= 5), None)
        known_cer = cer(text, "\n".join(tags[known]) + "\n") if known is not None else 1.0

        best_mm, mm_text = None, ""
        for _ in range(args.repeat):
            total = 0.0
            for mark in MARKS:
                out, cpu = run(["minimodem", "--rx", "-q", "-f", wav, "rtty", "-M", str(mark), "-S", str(mark + 170)])
                total += cpu
                if mark == KNOWN:
                    mm_text = out
            best_mm = total if best_mm is None else min(best_mm, total)

    print(f"eight stations at {', '.join(map(str, MARKS))} Hz (mark), 170 Hz shift, 45.45 baud, each {args.snr:+.0f} dB "
          f"SNR in 3 kHz, {args.rate} Hz, {seconds:.0f} s of audio, seed {args.seed}")
    print(f"known text ({len(text)} characters) at {KNOWN} Hz; CPU = user + system, least of {args.repeat} runs")
    print(f"{'decoder':<34} {'CPU s':>7} {'% of a core':>12} {'stations':>9} {'CER at ' + str(KNOWN):>12}")
    print(f"{'ttytu decode --all (one run)':<34} {best_all:>7.2f} {100 * best_all / seconds:>11.2f}% {len(found):>9} "
          f"{100 * known_cer:>11.2f}%")
    print(f"{'minimodem, one run per station':<34} {best_mm:>7.2f} {100 * best_mm / seconds:>11.2f}% {len(MARKS):>9} "
          f"{100 * cer(text, mm_text):>11.2f}%")
    print(f"stations found by ttytu: {', '.join(map(str, found))} Hz")


if __name__ == "__main__":
    main()
