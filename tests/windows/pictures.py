#!/usr/bin/env python3
"""Pictures of the Windows installer's pages and of Kelvaro's About box under
Wine, for a look at them (not a test): each window is taken from the X
display with its frame, as PNG, and the installer is walked through its pages
with the keys a user would press.

    tests/windows/pictures.py INSTALLER.exe OUT_FOLDER

Needs $DISPLAY with a window manager (as scripts/test.sh starts it) and
$WINEPREFIX; installs Kelvaro for the current Wine user and takes it away again.
"""
import ctypes
import ctypes.util
import os
import struct
import subprocess
import sys
import time
import zlib

x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
xtst = ctypes.cdll.LoadLibrary(ctypes.util.find_library("Xtst"))
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XGetImage.restype = ctypes.c_void_p
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                          ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
x11.XGetPixel.restype = ctypes.c_ulong
x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
x11.XDestroyImage = None  # a macro in Xlib; the image is freed with the process
x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                           ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                           ctypes.POINTER(ctypes.c_uint)]
x11.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]


class Attributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("c_class", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(Attributes)]

display = x11.XOpenDisplay(None)
if not display:
    sys.exit("no X display")
root = x11.XDefaultRootWindow(display)


def children(window):
    root_return, parent, kids, count = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
    if not x11.XQueryTree(display, window, ctypes.byref(root_return), ctypes.byref(parent), ctypes.byref(kids),
                          ctypes.byref(count)):
        return []
    return [kids[i] for i in range(count.value)]


def name(window):
    text = ctypes.c_char_p()
    if x11.XFetchName(display, window, ctypes.byref(text)) and text.value:
        return text.value.decode("utf-8", "replace")
    return ""


def find_frame(title):
    """The window manager's frame (a child of the root) around the mapped window named `title`."""
    for frame in children(root):
        attributes = Attributes()
        x11.XGetWindowAttributes(display, frame, ctypes.byref(attributes))
        if attributes.map_state != 2:  # IsViewable
            continue
        stack = [frame]
        while stack:
            window = stack.pop()
            if name(window) == title:
                return frame, attributes
            stack.extend(children(window))
    return None, None


def wait_frame(title, seconds=60):
    deadline = time.time() + seconds
    while time.time() < deadline:
        frame, attributes = find_frame(title)
        if frame:
            return frame, attributes
        time.sleep(0.2)
    sys.exit(f"no window named {title!r}")


def save_png(path, attributes):
    width, height = attributes.width, attributes.height
    image = x11.XGetImage(display, root, attributes.x, attributes.y, width, height, 0xFFFFFFFF, 2)  # ZPixmap
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            pixel = x11.XGetPixel(image, x, y)
            rows += bytes(((pixel >> 16) & 255, (pixel >> 8) & 255, pixel & 255))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                  + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))
    print("wrote", path)


def press(*keysyms):
    """Presses the keys in order and lets them go in reverse (a chord like Alt+H)."""
    codes = [x11.XKeysymToKeycode(display, keysym) for keysym in keysyms]
    for code in codes:
        xtst.XTestFakeKeyEvent(display, code, 1, 0)
    for code in reversed(codes):
        xtst.XTestFakeKeyEvent(display, code, 0, 0)
    x11.XSync(display, 0)


RETURN, ALT, DOWN = 0xFF0D, 0xFFE9, 0xFF54


def settle():
    # The page is drawn some time after the window changed: pictures only, no test waits on this.
    time.sleep(1.5)


def main():
    installer, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    version = os.path.basename(installer).split("-")[1]
    title = f"Kelvaro {version} Setup"
    setup = subprocess.Popen(["wine", installer])
    pages = ["welcome", "licence", "mode", "components", "folder"]
    for page in pages:
        frame, attributes = wait_frame(title)
        settle()
        save_png(os.path.join(out, f"installer-{page}.png"), attributes)
        press(RETURN)
    # Installing, then the last page ("Start Kelvaro" ticked): Finish starts it.
    time.sleep(10)
    frame, attributes = wait_frame(title)
    settle()
    save_png(os.path.join(out, "installer-finish.png"), attributes)
    press(RETURN)
    setup.wait()
    # Kelvaro, started by the last page: Help > About through its mnemonics.
    wait_frame("Kelvaro", 120)
    settle()
    frame, attributes = find_frame("kelvaro")  # the box about the missing interface, when there is one
    if frame:
        press(RETURN)
        settle()
    frame, attributes = wait_frame("Kelvaro")
    save_png(os.path.join(out, "kelvaro-main.png"), attributes)
    press(ALT, ord("h"))
    settle()
    press(ord("a"))
    frame, attributes = wait_frame("About")
    settle()
    save_png(os.path.join(out, "kelvaro-about.png"), attributes)
    press(RETURN)
    subprocess.run(["wineserver", "-k"])
    subprocess.run(["wineserver", "-w"])
    # Taken away again.
    local = subprocess.run(["wine", "cmd", "/c", "echo %LOCALAPPDATA%"], capture_output=True, text=True).stdout.strip()
    subprocess.run(["wine", local + "\\Programs\\Kelvaro\\uninstall.exe", "/S"])
    subprocess.run(["wineserver", "-w"])


if __name__ == "__main__":
    main()
