#!/usr/bin/env python3
"""End-to-end latency from a level change sent to olad to the character arriving
in a real xterm, for Kelvaro (--input=ola) and its yardsticks, interleaved round
by round in one run:

  floor, focused        bench/ola_floor_client: an XTest key on the rise, nothing else
  Kelvaro, focused      its target already has the focus
  WM activation         ola_floor_client --activate: _NET_ACTIVE_WINDOW, wait for
                        FocusIn, then the key (also prints the activation alone)
  Kelvaro, switch       its target has to be brought forward first
  ola_trigger+xdotool   `xdotool search ... windowactivate --sync key t`

then the ratios, Kelvaro's own breakdown from its KELVARO_LATENCY_TRACE lines and
the whole-process start-up. The readers' characters come through pipes, so the
benchmark sleeps while it waits. Run it inside a network namespace of its own
with a display (xdotool and ola installed):

    DISPLAY=:55 tests/ola/in_netns.sh python3 bench/ola_latency.py BUILD_DIR [ROUNDS]
"""
import os
import re
import select
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from latency_breakdown import report  # noqa: E402
from olabench import Session  # noqa: E402

build = sys.argv[1]
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 40
SLOTS = 4  # Kelvaro 0, floor 1, activating floor 2, ola_trigger 3


def load():
    return open("/proc/loadavg").read().split()[0]


def window_of(title):
    found = subprocess.run(["xdotool", "search", "--name", f"^{title}$"], capture_output=True, text=True).stdout.split()
    if not found:
        raise SystemExit(f"no window {title}")
    return found[0]


with Session(build) as session:
    work, spawn = session.work, session.spawn
    session.olad()
    readers = {name: session.xterm(title, name, pipe=True) for name, title in (
        ("kelvaro", "Kelvaro Latency"), ("floor", "Floor Latency"), ("activation", "Activation Latency"),
        ("trigger", "Trigger Latency"))}
    kelvaro_window, floor_window = window_of("Kelvaro Latency"), window_of("Floor Latency")

    project = session.project("latency.keys", [(0, "Kelvaro Latency", 0x4B)])
    trace_path = os.path.join(work, "trace")
    trace = open(trace_path, "w")
    session.kelvaro(project, stderr=trace, KELVARO_LATENCY_TRACE="1")

    floor_client = os.path.join(build, "bench", "ola_floor_client")
    spawn([floor_client, "1"])
    activating = spawn([floor_client, "2", "--activate", window_of("Activation Latency")], stdout=subprocess.PIPE,
                       text=True)

    trig = os.path.join(work, "trigger.conf")
    with open(trig, "w") as f:  # ola_trigger counts slots from 1
        f.write('4 128-255 `xdotool "search" "--name" "Trigger Latency" "windowactivate" "--sync" "key" "t"`\n')
    spawn(["ola_trigger", "-u", "1", trig], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    sender = spawn(["ola_streaming_client", "-u", "1"], stdin=subprocess.PIPE, text=True)

    def send(slot=None):
        sender.stdin.write(",".join("255" if s == slot else "0" for s in range(SLOTS)) + "\n")
        sender.stdin.flush()

    send()
    time.sleep(2.0)
    trace_seen = 0

    def new_trace_lines():
        global trace_seen
        with open(trace_path) as f:
            f.seek(trace_seen)
            text = f.read()
        complete = text[:text.rfind("\n") + 1]
        trace_seen += len(complete)
        return [line for line in complete.splitlines() if line.startswith("kelvaro-latency:")]

    def measure(slot, reader):
        """ms from the level change written to olad's sender to a character in the reader."""
        start = time.perf_counter()
        send(slot)
        ready, _, _ = select.select([reader], [], [], 3)
        elapsed = (time.perf_counter() - start) * 1000
        send()
        time.sleep(0.2)
        while select.select([reader], [], [], 0)[0]:
            if not os.read(reader, 256):
                raise SystemExit("a reader went away")
        return elapsed if ready else float("nan")

    def activate(window):
        subprocess.run(["xdotool", "windowactivate", "--sync", window], stderr=subprocess.DEVNULL, check=False)
        time.sleep(0.05)

    names = ["floor, focused", "Kelvaro, focused", "floor + WM activation", "Kelvaro, focus switch",
             "ola_trigger + xdotool"]
    results = {name: [] for name in names}
    activation = []
    traces = {"focused": [], "focus switch": []}
    load_before = load()
    new_trace_lines()
    for _ in range(rounds):
        activate(floor_window)
        results["floor, focused"].append(measure(1, readers["floor"]))
        activate(kelvaro_window)
        results["Kelvaro, focused"].append(measure(0, readers["kelvaro"]))
        traces["focused"] += new_trace_lines()
        results["floor + WM activation"].append(measure(2, readers["activation"]))
        line = activating.stdout.readline()
        match = re.match(r"activation ([0-9.]+) ms", line)
        activation.append(float(match.group(1)) if match else float("nan"))
        results["Kelvaro, focus switch"].append(measure(0, readers["kelvaro"]))
        traces["focus switch"] += new_trace_lines()
        results["ola_trigger + xdotool"].append(measure(3, readers["trigger"]))
    load_after = load()

    def p95(values):
        values = sorted(values)
        return values[min(len(values) - 1, int(0.95 * (len(values) - 1)))]

    def median(values):
        return statistics.median(values) if values else float("nan")

    print(f"{rounds} rounds, load average {load_before} before, {load_after} after")
    for name in names:
        values = [v for v in results[name] if v == v]
        missed = len(results[name]) - len(values)
        print(f"{name:24s} median {median(values):7.3f} ms   p95 {p95(values) if values else float('nan'):7.3f} ms"
              f"{f'   {missed} lost' if missed else ''}")
    wm = median([v for v in activation if v == v])
    print(f"{'WM activation alone':24s} median {wm:7.3f} ms (request sent -> FocusIn, from ola_floor_client)")
    m = {name: median([v for v in results[name] if v == v]) for name in names}
    print(f"Kelvaro focused / floor focused:                {m['Kelvaro, focused'] / m['floor, focused']:.2f}x")
    print(f"Kelvaro switch - (floor + WM activation alone): "
          f"{m['Kelvaro, focus switch'] - (m['floor, focused'] + wm):.3f} ms")
    print(f"Kelvaro switch - floor with activation:         "
          f"{m['Kelvaro, focus switch'] - m['floor + WM activation']:.3f} ms")
    print(f"ola_trigger + xdotool / Kelvaro switch:         "
          f"{m['ola_trigger + xdotool'] / m['Kelvaro, focus switch']:.1f}x")

    # Kelvaro's own part, step by step (each line's steps add up to its total).
    for label, lines in traces.items():
        report(label, lines)

    # Whole-process start-up with --input=ola (olad answers: no box, no settling second).
    subprocess.run([os.path.join(build, "bench", "startup_bench"), "10", os.path.join(build, "ui", "kelvaro"),
                    "--input=ola:1"], check=False)
