#!/usr/bin/env python3
"""Soak: 24 mappings on 24 channels, every channel toggling on every frame at 44
frames a second through olad, each mapping typing a press and a release into an
xterm, for a while (10 minutes unless told). Reports crashes, whether the olad
connection was kept, the resident memory growth of Kelvaro and olad after the
first minute, keys held at the end and cues fired per second. Run it inside a
network namespace of its own with a display:

    DISPLAY=:55 tests/ola/in_netns.sh python3 bench/soak.py BUILD_DIR [SECONDS]
"""
import ctypes
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from olabench import Session, resident_kb, size  # noqa: E402

build = sys.argv[1]
seconds = int(sys.argv[2]) if len(sys.argv) > 2 else 600


def keys_down():
    """Keycodes down on the X server, through Xlib's XQueryKeymap."""
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    dpy = x11.XOpenDisplay(None)
    keys = (ctypes.c_char * 32)()
    x11.XQueryKeymap(ctypes.c_void_p(dpy), keys)
    x11.XCloseDisplay(ctypes.c_void_p(dpy))
    return [i * 8 + b for i, byte in enumerate(keys.raw) for b in range(8) if byte & (1 << b)]


with Session(build) as session:
    olad = session.olad()
    out = session.xterm("Kelvaro Soak", "soak")
    project = session.project("soak.keys", [(c, "Kelvaro Soak", 0x41 + c) for c in range(24)])
    kelvaro = session.kelvaro(project)
    sender = session.spawn(["ola_streaming_client", "-u", "1"], stdin=subprocess.PIPE, text=True)
    time.sleep(2.0)
    on, off = ",".join(["255"] * 24), ",".join(["0"] * 24)
    start = time.monotonic()
    baseline = None
    frame = 0
    last_check = start
    chars_at_check = 0
    stalled = False
    while time.monotonic() - start < seconds:
        sender.stdin.write((off if frame % 2 else on) + "\n")
        sender.stdin.flush()
        frame += 1
        time.sleep(1 / 44)
        now = time.monotonic()
        if baseline is None and now - start >= 60:
            baseline = (resident_kb(kelvaro.pid), resident_kb(olad.pid), size(out), now)
        if now - last_check >= 10:  # cues must keep arriving: the connection holds
            stalled |= size(out) == chars_at_check
            chars_at_check, last_check = size(out), now
    sender.stdin.write(off + "\n")
    sender.stdin.flush()
    time.sleep(1.5)
    end = (resident_kb(kelvaro.pid), resident_kb(olad.pid), size(out), time.monotonic())
    crashed = [name for name, p in (("kelvaro", kelvaro), ("olad", olad)) if p.poll() is not None]
    held = keys_down()
    print(f"ran {seconds} s, {frame} frames sent")
    print(f"crashed: {', '.join(crashed) or 'none'}")
    print(f"olad connection kept (cues arrived in every 10 s): {'no' if stalled else 'yes'}")
    if baseline:
        print(f"resident memory growth after the first minute: kelvaro {end[0] - baseline[0]} kB "
              f"({baseline[0]} -> {end[0]} kB), olad {end[1] - baseline[1]} kB ({baseline[1]} -> {end[1]} kB)")
        print(f"cues fired per second after the first minute: {(end[2] - baseline[2]) / (end[3] - baseline[3]):.1f}")
    print(f"keys held at the end: {held or 'none'}")
