#!/usr/bin/env python3
"""End-to-end latency from a network DMX packet leaving its sender to the
character arriving in a real xterm, interleaved round by round in one run:

  floor, focused          bench/net_floor_client: sACN packet in, an XTest key out
  floor, checked          the same with the least check a program that never
                          types into the wrong window makes: one round trip
                          (the focus and the target's title) before the key
  Kelvaro Art-Net         --input=artnet:1@bench0, ArtDmx unicast to 10.98.0.1
  Kelvaro sACN            --input=sacn:1@bench0, E1.31 to the group 239.255.0.1
  Kelvaro through olad    --input=ola:2, olad's E1.31 plugin on universe 2

all on one interface of the namespace's own (bench0, 10.98.0.1, a veth pair:
olad's plugins refuse loopback), each with its target already focused; then,
under a flood of 64 foreign
universes at 44 frames a second (Art-Net and sACN, unicast, so that every
packet reaches the inputs' filters) plus the consumed one, each native input's
CPU use and its cue latency. The sender is this script (its packets are built
here, as a desk would send them). Run it inside a network namespace of its own
with a display:

    DISPLAY=:55 tests/ola/in_netns.sh python3 bench/net_latency.py BUILD_DIR [ROUNDS]
"""
import os
import select
import socket
import statistics
import struct
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from latency_breakdown import report  # noqa: E402
from olabench import Session  # noqa: E402

build = sys.argv[1]
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 40
ADDRESS = "10.98.0.1"


def load():
    return open("/proc/loadavg").read().split()[0]


def art_dmx(port_address, level, sequence=0):
    slots = bytes([level]) + bytes(511)
    return (b"Art-Net\0" + struct.pack("<H", 0x5000) + struct.pack(">H", 14) +
            bytes([sequence, 0, port_address & 0xFF, port_address >> 8]) + struct.pack(">H", len(slots)) + slots)


def e131(universe, level, sequence, cid=b"kelvaro-bench-01"):
    slots = bytes([level]) + bytes(511)
    dmp = bytes([2, 0xA1]) + struct.pack(">HHH", 0, 1, len(slots) + 1) + b"\0" + slots
    dmp = struct.pack(">H", 0x7000 | (len(dmp) + 2)) + dmp
    framing = (struct.pack(">I", 2) + b"bench".ljust(64, b"\0") + bytes([100]) + struct.pack(">H", 0) +
               bytes([sequence & 0xFF, 0]) + struct.pack(">H", universe) + dmp)
    framing = struct.pack(">H", 0x7000 | (len(framing) + 2)) + framing
    root = struct.pack(">I", 4) + cid + framing
    root = struct.pack(">H", 0x7000 | (len(root) + 2)) + root
    return struct.pack(">HH", 16, 0) + b"ASC-E1.17\0\0\0" + root


def window_of(title):
    found = subprocess.run(["xdotool", "search", "--name", f"^{title}$"], capture_output=True, text=True).stdout.split()
    if not found:
        raise SystemExit(f"no window {title}")
    return found[0]


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Sender:
    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(ADDRESS))
        self.sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_LOOP, 1)
        self.sequence = {}

    def next(self, key):
        self.sequence[key] = (self.sequence.get(key, 0) + 1) & 0xFF
        return self.sequence[key]

    def send(self, path, level):
        if path == "artnet":
            self.sock.sendto(art_dmx(1, level), (ADDRESS, 6454))
        elif path == "sacn":
            self.sock.sendto(e131(1, level, self.next(1)), ("239.255.0.1", 5568))
        elif path == "olad":
            self.sock.sendto(e131(2, level, self.next(2)), ("239.255.0.2", 5568))
        elif path == "floor":
            self.sock.sendto(e131(3, level, self.next(3)), ("239.255.0.3", 5568))
        elif path == "checked":
            self.sock.sendto(e131(4, level, self.next(4)), ("239.255.0.4", 5568))


with Session(build) as session:
    work, spawn = session.work, session.spawn
    # One interface for every path. olad's plugins do not start on loopback;
    # the veth's other end is up and unused, so multicast stays on this host.
    for command in (["link", "add", "bench0", "type", "veth", "peer", "name", "bench1"],
                    ["link", "set", "bench1", "up"], ["addr", "add", f"{ADDRESS}/24", "dev", "bench0"],
                    ["link", "set", "bench0", "multicast", "on", "up"],
                    ["route", "replace", "224.0.0.0/4", "dev", "bench0"]):
        subprocess.run(["ip", *command], check=True)
    # olad's E1.31 plugin on that interface, its input port 0 patched to universe 2.
    session.olad(enable={"e131": f"ip = {ADDRESS}\n"})
    # The plugin's device comes a moment after olad answers.
    for _ in range(100):
        # ola_patch exits 0 also when the port does not exist yet.
        patch = subprocess.run(["ola_patch", "-d", "1", "-p", "0", "-i", "-u", "2"], capture_output=True, text=True)
        if patch.returncode == 0 and "exist" not in patch.stdout + patch.stderr:
            break
        time.sleep(0.1)
    else:
        raise SystemExit("olad's E1.31 port could not be patched")
    titles = {"artnet": "ArtNet Latency", "sacn": "Sacn Latency", "olad": "Olad Latency", "floor": "Floor Latency",
              "checked": "Checked Latency"}
    readers = {name: session.xterm(title, f"{name}-reader", pipe=True) for name, title in titles.items()}
    windows = {name: window_of(title) for name, title in titles.items()}
    kelvaros = {}
    traces = {}
    for name, title, inp in (("artnet", "ArtNet Latency", "artnet:1@bench0"), ("sacn", "Sacn Latency", "sacn:1@bench0"),
                             ("olad", "Olad Latency", "ola:2")):
        project = session.project(f"{name}.keys", [(0, title, 0x4B)])
        traces[name] = os.path.join(work, f"{name}.trace")
        with open(traces[name], "w") as trace:
            kelvaros[name] = session.kelvaro(project, input=inp, stderr=trace, KELVARO_LATENCY_TRACE="1")
    spawn([os.path.join(build, "bench", "net_floor_client"), "3", ADDRESS])
    spawn([os.path.join(build, "bench", "net_floor_client"), "4", ADDRESS, windows["checked"], titles["checked"]])
    sender = Sender()
    for path in titles:
        sender.send(path, 0)
    time.sleep(2.0)

    def activate(window):
        subprocess.run(["xdotool", "windowactivate", "--sync", window], stderr=subprocess.DEVNULL, check=False)
        time.sleep(0.05)

    def measure(path):
        """ms from the packet's sendto to a character in the path's reader."""
        reader = readers[path]
        start = time.perf_counter()
        sender.send(path, 255)
        ready, _, _ = select.select([reader], [], [], 3)
        elapsed = (time.perf_counter() - start) * 1000
        sender.send(path, 0)
        time.sleep(0.2)
        while select.select([reader], [], [], 0)[0]:
            if not os.read(reader, 256):
                raise SystemExit("a reader went away")
        return elapsed if ready else float("nan")

    def median(values):
        values = [v for v in values if v == v]
        return statistics.median(values) if values else float("nan")

    def p95(values):
        values = sorted(v for v in values if v == v)
        return values[min(len(values) - 1, int(0.95 * (len(values) - 1)))] if values else float("nan")

    paths = ("floor", "checked", "artnet", "sacn", "olad")
    results = {p: [] for p in paths}
    load_before = load()
    for _ in range(rounds):
        for path in paths:
            activate(windows[path])
            results[path].append(measure(path))
    print(f"{rounds} rounds, load average {load_before} before, {load()} after")
    for path in paths:
        missed = sum(1 for v in results[path] if v != v)
        print(f"{path:8s} median {median(results[path]):7.3f} ms   p95 {p95(results[path]):7.3f} ms"
              f"{f'   {missed} lost' if missed else ''}")
    floor, checked = median(results["floor"]), median(results["checked"])
    print(f"floor, checked - floor: {checked - floor:+.3f} ms (the one round trip of a check)")
    for path in ("artnet", "sacn"):
        print(f"Kelvaro {path} - floor: {median(results[path]) - floor:+.3f} ms;"
              f" - floor, checked: {median(results[path]) - checked:+.3f} ms;"
              f" olad path - Kelvaro {path}: {median(results['olad']) - median(results[path]):+.3f} ms")

    # Kelvaro's own part, step by step (each line's steps add up to its total).
    for name, path in traces.items():
        with open(path) as trace:
            report(f"Kelvaro {name}, quiet", trace.read().splitlines())
    # The floor of handoff>handler: one sleeping thread woken by another.
    subprocess.run([os.path.join(build, "bench", "thread_wake_floor"), "60"], check=False)

    # The flood: 64 foreign universes at 44 frames a second on each protocol.
    stop = threading.Event()

    def flood():
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        art = [art_dmx(100 + u, 77) for u in range(64)]
        period = 1 / 44
        next_at = time.perf_counter()
        sequence = 0
        while not stop.is_set():
            sequence = (sequence + 1) & 0xFF
            for u in range(64):
                sock.sendto(art[u], (ADDRESS, 6454))
                sock.sendto(e131(100 + u, 77, sequence, cid=b"kelvaro-flood-%02d" % u), (ADDRESS, 5568))
            next_at += period
            time.sleep(max(0.0, next_at - time.perf_counter()))

    flooder = threading.Thread(target=flood)
    flooder.start()
    time.sleep(1.0)
    before = {p: cpu_seconds(kelvaros[p].pid) for p in ("artnet", "sacn")}
    started = time.perf_counter()
    flooded = {p: [] for p in ("artnet", "sacn")}
    flood_rounds = max(10, rounds // 2)
    for _ in range(flood_rounds):
        for path in ("artnet", "sacn"):
            activate(windows[path])
            flooded[path].append(measure(path))
    # Keep the consumed universe going at 44 frames a second for the CPU figure.
    end = time.perf_counter() + 10
    while time.perf_counter() < end:
        sender.send("artnet", 0)
        sender.send("sacn", 0)
        time.sleep(1 / 44)
    elapsed = time.perf_counter() - started
    after = {p: cpu_seconds(kelvaros[p].pid) for p in ("artnet", "sacn")}
    stop.set()
    flooder.join()
    print(f"flood: 64 foreign universes x 44 fps on Art-Net and on sACN, {elapsed:.0f} s, load {load()}")
    for path in ("artnet", "sacn"):
        cpu = 100 * (after[path] - before[path]) / elapsed
        quiet = median(results[path])
        print(f"Kelvaro {path:6s} CPU {cpu:5.2f} % of one core; cue median {median(flooded[path]):.3f} ms,"
              f" p95 {p95(flooded[path]):.3f} ms, worst {max(v for v in flooded[path] if v == v):.3f} ms"
              f" (quiet median {quiet:.3f} ms)")
