#!/usr/bin/env python3
"""Kelvaro's own part of its cues, step by step, from the lines its latency
trace (KELVARO_LATENCY_TRACE=1) writes to standard error: per step the median
and the mean. Each line's steps add up to its total, so the means do too (the
medians need not).

    KELVARO_LATENCY_TRACE=1 build/bench/bench/ui_bench --benchmark_filter=UsbFrame 2> trace
    python3 bench/latency_breakdown.py trace
"""
import re
import statistics
import sys

STEP = re.compile(r"([a-z]+>[a-z]+|total) ([0-9.]+) ms")


def breakdown(lines):
    """{step: [ms, ...]} in the order the steps first appear."""
    parts = {}
    for line in lines:
        if line.startswith("kelvaro-latency:"):
            for key, value in STEP.findall(line):
                parts.setdefault(key, []).append(float(value))
    return parts


def report(label, lines, out=sys.stdout):
    parts = breakdown(lines)
    if not parts:
        print(f"kelvaro breakdown, {label}: no trace lines", file=out)
        return
    print(f"kelvaro breakdown, {label} ({len(parts['total'])} firings), ms:", file=out)
    for key, values in parts.items():
        print(f"  {key:18s} median {statistics.median(values):6.3f}  mean {statistics.mean(values):6.3f}", file=out)


if __name__ == "__main__":
    with open(sys.argv[1]) if len(sys.argv) > 1 else sys.stdin as source:
        report(sys.argv[1] if len(sys.argv) > 1 else "stdin", source.read().splitlines())
