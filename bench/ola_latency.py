#!/usr/bin/env python3
"""End-to-end latency from a level change sent to olad to the character arriving
in a real xterm: Kelvaro (--input=ola) against ola_trigger running xdotool, side
by side in one run, with a focus switch in every round; then Kelvaro alone with
its target already focused, the breakdown of Kelvaro's own time (from its
KELVARO_LATENCY_TRACE lines), and the whole-process start-up to the main window.
Run it inside a network namespace of its own with a display (and xdotool):

    DISPLAY=:55 tests/ola/in_netns.sh python3 bench/ola_latency.py BUILD_DIR [ROUNDS]
"""
import os
import re
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from olabench import Session, size  # noqa: E402

build = sys.argv[1]
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 40

with Session(build) as session:
    work, spawn = session.work, session.spawn
    session.olad()
    kelvaro_out = session.xterm("Kelvaro Latency", "kelvaro")
    trigger_out = session.xterm("Trigger Latency", "trigger")

    # Kelvaro: slot 0 types k into its xterm.
    project = session.project("latency.keys", [(0, "Kelvaro Latency", 0x4B)])
    trace = open(os.path.join(work, "trace"), "w+")
    session.kelvaro(project, stderr=trace, KELVARO_LATENCY_TRACE="1")

    # ola_trigger: slot 2 (its slots count from 1) types t into the other xterm.
    trig = os.path.join(work, "trigger.conf")
    with open(trig, "w") as f:
        f.write('2 128-255 `xdotool "search" "--name" "Trigger Latency" "windowactivate" "--sync" "key" "t"`\n')
    spawn(["ola_trigger", "-u", "1", trig], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    sender = spawn(["ola_streaming_client", "-u", "1"], stdin=subprocess.PIPE, text=True)
    time.sleep(2.0)

    def measure(frame, out):
        before = size(out)
        start = time.perf_counter()
        sender.stdin.write(frame + "\n")
        sender.stdin.flush()
        while size(out) == before and time.perf_counter() - start < 3:
            pass
        elapsed = (time.perf_counter() - start) * 1000
        sender.stdin.write("0,0\n")
        sender.stdin.flush()
        time.sleep(0.25)
        return elapsed

    sender.stdin.write("0,0\n")
    sender.stdin.flush()
    time.sleep(0.5)
    results = {"kelvaro": [], "ola_trigger+xdotool": []}
    for _ in range(rounds):
        results["kelvaro"].append(measure("255,0", kelvaro_out))
        results["ola_trigger+xdotool"].append(measure("0,255", trigger_out))
    trace.flush()
    def traced():
        return [line for line in open(trace.name).read().splitlines() if line.startswith("kelvaro-latency:")]

    switch_lines = len(traced())
    # Kelvaro alone: its xterm keeps the focus from round to round.
    results["kelvaro, already focused"] = [measure("255,0", kelvaro_out) for _ in range(rounds)]

    def p95(values):
        values = sorted(values)
        return values[min(len(values) - 1, int(0.95 * (len(values) - 1)))]

    for name, values in results.items():
        print(f"{name:26s} median {statistics.median(values):7.2f} ms   p95 {p95(values):7.2f} ms   n={len(values)}")
    ratio = statistics.median(results["ola_trigger+xdotool"]) / statistics.median(results["kelvaro"])
    print(f"ratio of medians with a focus switch (ola_trigger / kelvaro): {ratio:.1f}")

    # Kelvaro's own breakdown, from its trace lines (focus-switch rounds first).
    trace.flush()
    lines = traced()
    for label, part in (("with a focus switch", lines[:switch_lines]), ("already focused", lines[switch_lines:])):
        parts = {}
        for line in part:
            for key, value in re.findall(r"([a-z>]+) ([0-9.]+) ms", line):
                parts.setdefault(key, []).append(float(value))
        text = ", ".join(f"{k} {statistics.median(v):.3f}" for k, v in parts.items())
        print(f"kelvaro breakdown, {label} (median ms): {text}")

    # Whole-process start-up with --input=ola (olad answers: no box, no settling second).
    subprocess.run([os.path.join(build, "bench", "startup_bench"), "10", os.path.join(build, "ui", "kelvaro"),
                    "--input=ola:1"], check=False)
