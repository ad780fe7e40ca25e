/*
 * Finds top-level windows by title and class, brings them forward, and sends keys to the focused
 * window through XTEST. Open() connects once and remembers the outcome; the private helpers use
 * display_ directly and need a successful Open() first. Calls that deal with other programs'
 * windows run under an ErrorTrap, because such a window can vanish between two requests. Raise
 * only asks for activation, and Focus then waits until it has happened, so it belongs before the
 * first key. Keysyms the keymap lacks are bound for a while to empty keycodes, tracked in spare_,
 * spareDown_ and spareFree_.
 */
#include "platform/x11_desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/text_utf.h"
#include "platform/virtual_keys.h"

namespace kelvaro::platform {

namespace {

// The header holds the display as void*, so its users do not pull in Xlib and its macros.
Display* Dpy(void* display) { return static_cast<Display*>(display); }

// Catches X errors for its lifetime instead of letting Xlib end the process.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* dpy) : dpy_(dpy) {
    // X errors arrive asynchronously. This sync delivers those of earlier requests to the previous
    // handler, so they are not counted against this trap.
    XSync(dpy_, False);
    errorCode() = 0;
    previous_ = XSetErrorHandler(&ErrorTrap::Handler);
  }
  ~ErrorTrap() {
    // Requests may still be queued; their errors must arrive while Handler is installed, not at
    // the handler restored next.
    XSync(dpy_, False);
    XSetErrorHandler(previous_);
  }
  bool Failed() {
    XSync(dpy_, False);
    return errorCode() != 0;
  }

 private:
  // Xlib passes an error handler no user pointer, so the code lives in one static that all traps
  // share; constructing a trap resets it.
  static int& errorCode() {
    static int code = 0;
    return code;
  }
  static int Handler(Display*, XErrorEvent* event) {
    errorCode() = event->error_code;
    return 0;
  }
  Display* dpy_;
  int (*previous_)(Display*, XErrorEvent*) = nullptr;
};

// Returns an empty list when the property is missing or is not a list of windows. At most 4096
// entries are read.
std::vector<unsigned long> WindowListProperty(Display* dpy, Window root, Atom property) {
  std::vector<unsigned long> list;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, root, property, 0, 4096, False, XA_WINDOW, &type, &format, &count, &after,
                         &data) == Success &&
      data != nullptr) {
    if (type == XA_WINDOW && format == 32) {
      // Xlib delivers format-32 items as an array of long, even where long has 64 bits; reading
      // them as 32-bit integers would split the entries.
      const auto* windows = reinterpret_cast<const unsigned long*>(data);
      list.assign(windows, windows + count);
    }
    XFree(data);
  }
  return list;
}

// Prefers the UTF-8 _NET_WM_NAME and falls back to WM_NAME only when the former is missing or has
// another type. A _NET_WM_NAME that is present but empty counts as the title.
std::u16string WindowTitle(Display* dpy, Window window) {
  const Atom netWmName = XInternAtom(dpy, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, window, netWmName, 0, 65536, False, utf8, &type, &format, &count, &after,
                         &data) == Success &&
      data != nullptr) {
    std::u16string title;
    const bool ok = type == utf8 && format == 8;
    if (ok) title = Utf8ToU16(std::string_view(reinterpret_cast<const char*>(data), count));
    XFree(data);
    if (ok) return title;
  }
  XTextProperty text{};
  std::u16string title;
  if (XGetWMName(dpy, window, &text) && text.value != nullptr) {
    if (text.encoding == XA_STRING) {  // ISO 8859-1
      for (unsigned long i = 0; i < text.nitems; ++i) title += static_cast<char16_t>(text.value[i]);
    } else {
      char** list = nullptr;
      int items = 0;
      // A positive result is the number of characters that could not be converted, so it still
      // yields a usable list; only negative values are errors. Just the first string of the list
      // is used.
      if (Xutf8TextPropertyToTextList(dpy, &text, &list, &items) >= Success && list != nullptr) {
        if (items > 0 && list[0] != nullptr) title = Utf8ToU16(list[0]);
        XFreeStringList(list);
      }
    }
    XFree(text.value);
  }
  return title;
}

// WM_CLASS holds an instance name and a class name, such as "xterm" and "XTerm"; an exact,
// case-sensitive match with either is enough.
bool ClassMatches(Display* dpy, Window window, std::u16string_view className) {
  XClassHint hint{};
  if (!XGetClassHint(dpy, window, &hint)) return false;
  const bool match = (hint.res_name && Utf8ToU16(hint.res_name) == className) ||
                     (hint.res_class && Utf8ToU16(hint.res_class) == className);
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return match;
}

}  // namespace

X11Desktop::X11Desktop(std::string display) : displayName_(std::move(display)) {}

X11Desktop::~X11Desktop() {
  if (display_) {
    // Keymap changes belong to the server and outlive the connection, so bindings are undone
    // before it closes.
    RestoreSpareKeycodes();
    XCloseDisplay(Dpy(display_));
  }
}

bool X11Desktop::Available() { return Open(); }

bool X11Desktop::Open() {
  // One attempt per object: a failure is remembered too, so later calls neither retry nor print
  // the diagnostic again.
  if (tried_) return display_ != nullptr && xtest_;
  tried_ = true;
  Display* dpy = XOpenDisplay(displayName_.empty() ? nullptr : displayName_.c_str());
  if (!dpy) {
    diagnostic_ = "kelvaro: cannot open the X display" +
                  (displayName_.empty() ? std::string(" ($DISPLAY)") : " " + displayName_) +
                  "; target windows cannot be found and no keys are sent";
    std::fprintf(stderr, "%s\n", diagnostic_.c_str());
    return false;
  }
  // Stored before the XTEST check so that the destructor closes the connection even when that
  // check fails.
  display_ = dpy;
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  xtest_ = XTestQueryExtension(dpy, &eventBase, &errorBase, &major, &minor);
  if (!xtest_) {
    diagnostic_ = "kelvaro: the X server has no XTEST extension; no keys can be sent";
    std::fprintf(stderr, "%s\n", diagnostic_.c_str());
    return false;
  }
  // Keycodes that carry no symbol can stand in for keys the keymap lacks.
  int minCode = 0, maxCode = 0, perCode = 0;
  XDisplayKeycodes(dpy, &minCode, &maxCode);
  KeySym* map = XGetKeyboardMapping(dpy, static_cast<KeyCode>(minCode), maxCode - minCode + 1, &perCode);
  if (map) {
    // The map has perCode entries per keycode, starting at minCode: with minCode 8 and perCode 7,
    // keycode 10 starts at index 14. Up to 8 empty keycodes are collected from the top down, and
    // KeycodeFor takes them from the back, lowest first.
    for (int code = maxCode; code >= minCode; --code) {
      bool empty = true;
      for (int k = 0; k < perCode; ++k) empty &= map[(code - minCode) * perCode + k] == NoSymbol;
      if (empty) spareFree_.push_back(static_cast<unsigned>(code));
      if (spareFree_.size() >= 8) break;
    }
    XFree(map);
  }
  return true;
}

std::vector<unsigned long> X11Desktop::TopLevelWindows() {
  Display* dpy = Dpy(display_);
  const Window root = DefaultRootWindow(dpy);
  // Top-most first, as a window search on the desktop is expected to go.
  std::vector<unsigned long> list =
      WindowListProperty(dpy, root, XInternAtom(dpy, "_NET_CLIENT_LIST_STACKING", False));
  // The stacking list runs from bottom to top, hence the reversal. _NET_CLIENT_LIST below is in
  // mapping order and says nothing about stacking, so it is returned as it is.
  if (!list.empty()) return {list.rbegin(), list.rend()};
  list = WindowListProperty(dpy, root, XInternAtom(dpy, "_NET_CLIENT_LIST", False));
  if (!list.empty()) return list;
  // No window manager: the mapped, ordinary children of the root.
  Window rootReturn = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(dpy, root, &rootReturn, &parent, &children, &count) && children) {
    // XQueryTree also lists children from bottom to top. Testing before the decrement keeps the
    // unsigned index from wrapping: a count of 3 visits 2, 1, 0.
    for (unsigned i = count; i-- > 0;) {
      XWindowAttributes attributes{};
      // Override-redirect windows are menus, tooltips and the like, which a window manager would
      // not list either.
      if (XGetWindowAttributes(dpy, children[i], &attributes) && attributes.map_state == IsViewable &&
          !attributes.override_redirect) {
        list.push_back(children[i]);
      }
    }
    XFree(children);
  }
  return list;
}

// Both criteria must match exactly, but an empty one accepts any window; with both empty the first
// listed window is returned.
WindowId X11Desktop::FindTopLevel(std::u16string_view className, std::u16string_view title) {
  if (!Open()) return NoWindow;
  Display* dpy = Dpy(display_);
  ErrorTrap trap(dpy);  // a window may vanish while we look at it
  for (unsigned long window : TopLevelWindows()) {
    if (!title.empty() && WindowTitle(dpy, window) != title) continue;
    if (!className.empty() && !ClassMatches(dpy, window, className)) continue;
    return window;
  }
  return NoWindow;
}

void X11Desktop::Raise(WindowId window) {
  if (!Open() || window == NoWindow) return;
  Display* dpy = Dpy(display_);
  ErrorTrap trap(dpy);
  const Window root = DefaultRootWindow(dpy);
  // Ask an EWMH window manager to activate it (this also brings back a minimised window).
  if (!WindowListProperty(dpy, root, XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False)).empty()) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // request from a pager: honoured without focus-stealing checks
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    // Lets Focus hold out until the window manager reports this window as active.
    activationPending_ = window;
  }
  // Also done without a window manager. The request is only queued here; the sync in the trap's
  // destructor sends it.
  XRaiseWindow(dpy, window);
}

// The focus often sits on a child of the top-level window, so this climbs from the focused window
// through its parents until it meets the window or the root. The depth limit bounds the climb if
// the tree changes meanwhile. Callers hold an ErrorTrap.
bool X11Desktop::IsFocusInside(unsigned long window) {
  Display* dpy = Dpy(display_);
  Window focus = None;
  int revert = 0;
  XGetInputFocus(dpy, &focus, &revert);
  const Window root = DefaultRootWindow(dpy);
  for (int depth = 0; depth < 64 && focus != None && focus != PointerRoot; ++depth) {
    if (focus == window) return true;
    if (focus == root) return false;
    Window rootReturn = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, focus, &rootReturn, &parent, &children, &count)) return false;
    if (children) XFree(children);
    focus = parent;
  }
  return false;
}

bool X11Desktop::FocusInside(WindowId window) {
  if (!Open() || window == NoWindow) return false;
  ErrorTrap trap(Dpy(display_));
  return IsFocusInside(window);
}

bool X11Desktop::Focus(WindowId window) {
  if (!Open() || window == NoWindow) return false;
  Display* dpy = Dpy(display_);
  ErrorTrap trap(dpy);
  // Keys must not race ahead of the activation: wait, bounded, for the focus to arrive.
  const auto deadline = std::chrono::steady_clock::now() + focusWait;
  for (;;) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(dpy, window, &attributes)) return false;  // gone
    // Setting the focus to a window that is not viewable is a BadMatch error, so a minimised
    // window is left alone until a later round finds it mapped.
    if (attributes.map_state == IsViewable) XSetInputFocus(dpy, window, RevertToParent, CurrentTime);
    XSync(dpy, False);
    // Done when the focus is there and the window manager has carried out our
    // activation request; one it carried out later would move the focus away again.
    if (IsFocusInside(window) && (activationPending_ != window || ActiveWindow() == window)) {
      activationPending_ = NoWindow;
      return true;
    }
    // Tested after the check, so even a zero focusWait gives one attempt. On timeout
    // activationPending_ stays set, and the next Focus waits for the activation again.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

WindowId X11Desktop::ActiveWindow() {
  Display* dpy = Dpy(display_);
  const auto list = WindowListProperty(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False));
  return list.empty() ? NoWindow : list.front();
}

WindowId X11Desktop::FocusedWindow() {
  if (!Open()) return NoWindow;
  Window focus = None;
  int revert = 0;
  XGetInputFocus(Dpy(display_), &focus, &revert);
  // PointerRoot means the focus follows the pointer, so no single window owns it. Otherwise the
  // result may be a child window rather than a top-level one.
  return focus == PointerRoot ? NoWindow : focus;
}

// Looks in the keymap, then among the current spare bindings, so that a release finds the keycode
// of its press, and only then binds a new one. Returns 0, which is no valid keycode, when no spare
// is left.
unsigned X11Desktop::KeycodeFor(std::uint32_t keysym) {
  Display* dpy = Dpy(display_);
  if (const KeyCode code = XKeysymToKeycode(dpy, keysym)) return code;
  for (const auto& [code, sym] : spare_) {
    if (sym == keysym) return code;
  }
  RestoreSpareKeycodes();  // frees the keycodes of keys already released
  if (spareFree_.empty()) return 0;
  const unsigned code = spareFree_.back();
  spareFree_.pop_back();
  // The same keysym without and with Shift, so a held Shift does not change the key.
  KeySym syms[2] = {keysym, keysym};
  XChangeKeyboardMapping(dpy, static_cast<int>(code), 2, syms, 1);
  XSync(dpy, False);
  spare_[code] = keysym;
  return code;
}

void X11Desktop::RestoreSpareKeycodes() {
  Display* dpy = Dpy(display_);
  for (auto it = spare_.begin(); it != spare_.end();) {
    // A held keycode keeps its keysym until the release has been sent.
    if (spareDown_[it->first]) {
      ++it;
      continue;
    }
    KeySym none[2] = {NoSymbol, NoSymbol};
    XChangeKeyboardMapping(dpy, static_cast<int>(it->first), 2, none, 1);
    spareFree_.push_back(it->first);
    it = spare_.erase(it);
  }
  XSync(dpy, False);
}

void X11Desktop::InjectKey(std::uint8_t virtualKey, bool keyUp) {
  const std::uint32_t keysym = KeysymForVirtualKey(virtualKey);
  if (keysym == 0 || !Open()) return;  // no equivalent here: nothing is sent
  Display* dpy = Dpy(display_);
  ErrorTrap trap(dpy);
  // Keycodes bound for keys that are released again are given back before the next key.
  for (const auto& entry : spare_) {
    if (!spareDown_[entry.first] && entry.second != keysym) {
      RestoreSpareKeycodes();
      // The restore erases entries of spare_, so the loop must not go on with its iterator.
      break;
    }
  }
  const unsigned code = KeycodeFor(keysym);
  if (code == 0) return;
  // Only spare keycodes are tracked; ordinary ones never need unbinding.
  if (spare_.count(code)) spareDown_[code] = !keyUp;
  // The last argument is a delay in milliseconds; CurrentTime is 0, so the event is immediate.
  XTestFakeKeyEvent(dpy, code, keyUp ? False : True, CurrentTime);
  XSync(dpy, False);
}

void X11Desktop::Pause(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

}  // namespace kelvaro::platform
