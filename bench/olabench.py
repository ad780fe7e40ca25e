"""What the OLA benchmarks share: a work folder, processes ended at the end,
olad as the olad user with every plugin off, reader xterms, and Kelvaro
projects made with kelvaro-keys. Run inside a network namespace of its own
(tests/ola/in_netns.sh) with a display."""
import json
import os
import shutil
import subprocess
import tempfile
import time

PLUGINS = ("artnet dummy e131 espnet ftdidmx gpio karate kinet milinst opendmx openpixelcontrol osc pathport "
           "renard sandnet shownet spi stageprofi uartdmx usbdmx usbpro usbserial dmx4linux nanoleaf e133").split()


class Session:
    def __init__(self, build):
        self.build = build
        self.work = tempfile.mkdtemp(prefix="kelvaro-bench-")
        # olad runs as its own user: it must get through to its configuration
        # (mkdtemp's folder is the caller's alone, and an olad that cannot read
        # its folder starts silently with its default plugins).
        os.chmod(self.work, 0o755)
        self.procs = []

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        for p in reversed(self.procs):
            p.terminate()
        for p in self.procs:
            try:
                p.wait(timeout=3)
            except subprocess.TimeoutExpired:
                p.kill()
        shutil.rmtree(self.work, ignore_errors=True)

    def spawn(self, args, **kw):
        p = subprocess.Popen(args, **kw)
        self.procs.append(p)
        return p

    def olad(self, enable=None):
        """enable: {plugin: its further configuration lines} for plugins to keep on."""
        enable = enable or {}
        conf = os.path.join(self.work, "olad")
        os.mkdir(conf)
        for plugin in PLUGINS:
            with open(os.path.join(conf, f"ola-{plugin}.conf"), "w") as f:
                f.write(f"enabled = true\n{enable[plugin]}" if plugin in enable else "enabled = false\n")
        subprocess.run(["chown", "-R", "olad", conf], check=True)
        p = self.spawn(["setpriv", "--reuid=olad", "--regid=nogroup", "--clear-groups", "olad", "-c", conf,
                        "--no-http", "--no-register-with-dns-sd"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        for _ in range(300):
            if subprocess.run(["ola_uni_info"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0:
                return p
            time.sleep(0.05)
        raise SystemExit("olad did not start")

    def xterm(self, title, name, pipe=False):
        """An xterm whose reader writes every character it gets at once: to a
        file (its path is returned), or with pipe=True into a pipe, whose read
        end is returned as a file descriptor (to wait on without polling)."""
        out = os.path.join(self.work, name)
        ready = out + ".ready"
        if pipe:
            os.mkfifo(out)
        self.spawn(["xterm", "-T", title, "-geometry", "40x5", "-e", "sh", "-c",
                    f"stty -icanon -echo min 1 time 0; : > '{ready}'; exec cat > '{out}'"],
                   stderr=subprocess.DEVNULL)
        for _ in range(500):
            if os.path.exists(ready):
                # The reader's open of the pipe waits for this one.
                return os.open(out, os.O_RDONLY) if pipe else out
            time.sleep(0.02)
        raise SystemExit(f"xterm {title} did not start")

    def project(self, name, mappings):
        """mappings: (channel, title, key code) each typing one key."""
        path = os.path.join(self.work, name)
        with open(path + ".json", "w") as f:
            json.dump({"version": 3, "channelCount": 24, "mappings": [
                {"dmxChannel": channel, "appName": title, "appClass": "",
                 "keys": [{"code": code, "up": False}, {"code": code, "up": True}]}
                for channel, title, code in mappings]}, f)
        subprocess.run([os.path.join(self.build, "tools", "kelvaro-keys"), "import", path + ".json", path],
                       check=True)
        return path

    def kelvaro(self, project, stderr=subprocess.DEVNULL, input="ola:1", **env):
        environment = dict(os.environ, QT_QPA_PLATFORM="offscreen", **env)
        return self.spawn([os.path.join(self.build, "ui", "kelvaro"), f"--input={input}", project], env=environment,
                          stdout=subprocess.DEVNULL, stderr=stderr)


def size(path):
    try:
        return os.stat(path).st_size
    except FileNotFoundError:
        return 0


def resident_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0
