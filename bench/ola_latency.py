#!/usr/bin/env python3
"""End-to-end latency from a level change sent to olad to the character arriving
in a real xterm: Kelvaro (--input=ola) against ola_trigger running xdotool, side
by side in one run. Run it inside a network namespace of its own with a display:

    DISPLAY=:55 tests/ola/in_netns.sh python3 bench/ola_latency.py BUILD_DIR [ROUNDS]
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

build = sys.argv[1]
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 40
work = tempfile.mkdtemp(prefix="kelvaro-latency-")
procs = []


def spawn(args, **kw):
    p = subprocess.Popen(args, **kw)
    procs.append(p)
    return p


def xterm(title, name):
    out = os.path.join(work, name)
    ready = out + ".ready"
    spawn(["xterm", "-T", title, "-geometry", "40x5", "-e", "sh", "-c",
           f"stty -icanon -echo min 1 time 0; : > '{ready}'; exec cat > '{out}'"])
    for _ in range(500):
        if os.path.exists(ready):
            return out
        time.sleep(0.02)
    raise SystemExit(f"xterm {title} did not start")


def size(path):
    try:
        return os.stat(path).st_size
    except FileNotFoundError:
        return 0


try:
    conf = os.path.join(work, "olad")
    os.mkdir(conf)
    for plugin in ("artnet dummy e131 espnet ftdidmx gpio karate kinet milinst opendmx openpixelcontrol osc "
                   "pathport renard sandnet shownet spi stageprofi uartdmx usbdmx usbpro usbserial dmx4linux "
                   "nanoleaf e133").split():
        with open(os.path.join(conf, f"ola-{plugin}.conf"), "w") as f:
            f.write("enabled = false\n")
    subprocess.run(["chown", "-R", "olad", conf], check=True)
    spawn(["setpriv", "--reuid=olad", "--regid=nogroup", "--clear-groups", "olad", "-c", conf, "--no-http",
           "--no-register-with-dns-sd"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(300):
        if subprocess.run(["ola_uni_info"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0:
            break
        time.sleep(0.05)

    kelvaro_out = xterm("Kelvaro Latency", "kelvaro")
    trigger_out = xterm("Trigger Latency", "trigger")

    # Kelvaro: slot 0 types k into its xterm.
    project = os.path.join(work, "latency.keys")
    with open(project + ".json", "w") as f:
        json.dump({"version": 3, "channelCount": 24, "mappings": [
            {"dmxChannel": 0, "appName": "Kelvaro Latency", "appClass": "",
             "keys": [{"code": 0x4B, "up": False}, {"code": 0x4B, "up": True}]}]}, f)
    subprocess.run([os.path.join(build, "tools", "kelvaro-keys"), "import", project + ".json", project], check=True)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    spawn([os.path.join(build, "ui", "kelvaro"), "--input=ola:1", project], env=env,
          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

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
    for name, values in results.items():
        values.sort()
        p95 = values[min(len(values) - 1, int(0.95 * (len(values) - 1)))]
        print(f"{name:22s} median {statistics.median(values):7.2f} ms   p95 {p95:7.2f} ms   n={len(values)}")
    ratio = statistics.median(results["ola_trigger+xdotool"]) / statistics.median(results["kelvaro"])
    print(f"ratio of medians (ola_trigger / kelvaro): {ratio:.1f}")
finally:
    for p in reversed(procs):
        p.terminate()
    for p in procs:
        try:
            p.wait(timeout=3)
        except subprocess.TimeoutExpired:
            p.kill()
    shutil.rmtree(work, ignore_errors=True)
