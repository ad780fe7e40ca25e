#!/usr/bin/env python3
"""Prints deb-src entries (deb822) for the Debian archive this machine already
uses: the URIs, suites and keys of its own binary entries for the release, so a
machine with a local mirror fetches sources from that mirror too.

  apt-source-entries.py [--root DIR]

Reads DIR/etc/apt/sources.list, DIR/etc/apt/sources.list.d/*.list and *.sources
(as apt does; other names are ignored) and DIR/etc/os-release for the release's
codename. Takes the enabled "deb" entries with the component main and a suite
of the release (CODENAME or CODENAME-*; any suite when the codename is
unknown), and prints one deb-src stanza for each, with component main. Prints
nothing, and ends with status 1, when there is none."""
import argparse
import pathlib
import sys


def codename(root):
    try:
        text = (root / "etc/os-release").read_text()
    except OSError:
        return ""
    for line in text.splitlines():
        key, _, value = line.partition("=")
        if key.strip() == "VERSION_CODENAME":
            return value.strip().strip('"')
    return ""


def one_line_entries(text):
    """Entries of the one-line format: deb [options] URI SUITE COMPONENT..."""
    for line in text.splitlines():
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        words = line.split()
        kind = words.pop(0)
        options = {}
        if words and words[0].startswith("["):
            option_words = []
            while words:
                word = words.pop(0)
                option_words.append(word)
                if word.endswith("]"):
                    break
            for option in " ".join(option_words).strip("[]").split():
                key, _, value = option.partition("=")
                options[key.lower()] = value
        if len(words) < 2:
            continue
        entry = {"types": [kind], "uris": [words[0]], "suites": [words[1]], "components": words[2:]}
        if "signed-by" in options:
            entry["signed-by"] = options["signed-by"]
        yield entry


def deb822_entries(text):
    """Stanzas of the deb822 format, fields kept as apt reads them."""
    stanza = {}
    key = None
    lines = text.splitlines() + [""]
    for raw in lines:
        if raw.startswith("#"):
            continue
        if not raw.strip():
            if stanza:
                yield stanza
            stanza, key = {}, None
            continue
        if raw[0] in " \t" and key:
            stanza[key] += "\n" + raw
            continue
        key, _, value = raw.partition(":")
        key = key.strip().lower()
        stanza[key] = value.strip()
    return


def from_deb822(stanza):
    if stanza.get("enabled", "yes").strip().lower() == "no":
        return None
    entry = {
        "types": stanza.get("types", "").split(),
        "uris": stanza.get("uris", "").split(),
        "suites": stanza.get("suites", "").split(),
        "components": stanza.get("components", "").split(),
    }
    if "signed-by" in stanza:
        entry["signed-by"] = stanza["signed-by"]
    return entry


def entries(root):
    apt = root / "etc/apt"
    files = [apt / "sources.list"] + sorted((apt / "sources.list.d").glob("*.list"))
    for path in files:
        if path.is_file():
            yield from one_line_entries(path.read_text())
    for path in sorted((apt / "sources.list.d").glob("*.sources")):
        if path.is_file():
            for stanza in deb822_entries(path.read_text()):
                entry = from_deb822(stanza)
                if entry:
                    yield entry


def of_release(suite, release):
    return not release or suite == release or suite.startswith(release + "-")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", default="/")
    root = pathlib.Path(parser.parse_args().root)
    release = codename(root)
    stanzas = []
    for entry in entries(root):
        if "deb" not in entry["types"] or "main" not in entry["components"]:
            continue
        suites = [s for s in entry["suites"] if of_release(s, release)]
        if not entry["uris"] or not suites:
            continue
        stanza = ["Types: deb-src", "URIs: " + " ".join(entry["uris"]), "Suites: " + " ".join(suites),
                  "Components: main"]
        if "signed-by" in entry:
            key = entry["signed-by"]  # a path, or a key on the lines below
            stanza.append("Signed-By:" + (key if key.startswith("\n") else " " + key))
        if stanza not in stanzas:
            stanzas.append(stanza)
    print("\n\n".join("\n".join(s) for s in stanzas))
    return 0 if stanzas else 1


if __name__ == "__main__":
    sys.exit(main())
