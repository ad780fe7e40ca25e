#include "desktop/x11/x11_desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

#include "common/text_utf.h"
#include "desktop/virtual_keys.h"

namespace kelvaro::desktop {

namespace {

Display* Dpy(void* display) { return static_cast<Display*>(display); }

// X errors are expected here (a window that vanished while we looked at it):
// they are ignored, each call checking its own result, instead of ending the
// process as Xlib's default handler would. No sync is spent on trapping them.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// One window property as read, freed when it goes out of scope.
class Property {
 public:
  // `length` in 32-bit units, as Xlib counts it.
  Property(Display* dpy, Window window, Atom name, Atom type, long length) {
    unsigned long after = 0;
    if (XGetWindowProperty(dpy, window, name, 0, length, False, type, &type_, &format_, &count_, &after, &data_) !=
        Success) {
      data_ = nullptr;
    }
  }
  ~Property() {
    if (data_) XFree(data_);
  }
  Property(const Property&) = delete;
  Property& operator=(const Property&) = delete;

  bool Is(Atom type, int format) const { return data_ != nullptr && type_ == type && format_ == format; }
  // A list of windows (type WINDOW, format 32); empty otherwise.
  std::vector<unsigned long> Windows() const {
    if (!Is(XA_WINDOW, 32)) return {};
    const auto* windows = reinterpret_cast<const unsigned long*>(data_);
    return {windows, windows + count_};
  }
  std::string_view Bytes() const { return {reinterpret_cast<const char*>(data_), count_}; }
  // The first CARDINAL (format 32); 0 when there is none.
  unsigned long Cardinal() const { return count_ > 0 ? reinterpret_cast<const unsigned long*>(data_)[0] : 0; }

 private:
  Atom type_ = None;
  int format_ = 0;
  unsigned long count_ = 0;
  unsigned char* data_ = nullptr;
};

// X11 stores class names (and STRING titles) in ISO 8859-1.
std::u16string Latin1(std::string_view bytes) {
  std::u16string text;
  text.reserve(bytes.size());
  for (const char c : bytes) text += static_cast<char16_t>(static_cast<unsigned char>(c));
  return text;
}

std::u16string WindowTitle(Display* dpy, Window window, Atom netWmName, Atom utf8) {
  {
    const Property name(dpy, window, netWmName, utf8, 65536);
    if (name.Is(utf8, 8)) return common::Utf8ToU16(name.Bytes());
  }
  XTextProperty text{};
  std::u16string title;
  if (XGetWMName(dpy, window, &text) && text.value != nullptr) {
    if (text.encoding == XA_STRING) {
      title = Latin1(std::string_view(reinterpret_cast<const char*>(text.value), text.nitems));
    } else {
      char** list = nullptr;
      int items = 0;
      if (Xutf8TextPropertyToTextList(dpy, &text, &list, &items) >= Success && list != nullptr) {
        if (items > 0 && list[0] != nullptr) title = common::Utf8ToU16(list[0]);
        XFreeStringList(list);
      }
    }
    XFree(text.value);
  }
  return title;
}

bool ClassMatches(Display* dpy, Window window, std::u16string_view className) {
  XClassHint hint{};
  if (!XGetClassHint(dpy, window, &hint)) return false;
  const bool match = (hint.res_name && Latin1(hint.res_name) == className) ||
                     (hint.res_class && Latin1(hint.res_class) == className);
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return match;
}

}  // namespace

X11Desktop::X11Desktop(std::string display) : displayName_(std::move(display)) {}

X11Desktop::~X11Desktop() {
  if (!display_) return;
  ReleaseHeldKeys();
  RestoreSpareKeycodes();
  XCloseDisplay(Dpy(display_));
}

bool X11Desktop::Available() { return Open(); }

bool X11Desktop::Open() {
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
  display_ = dpy;
  XSetErrorHandler(&IgnoreXError);
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  xtest_ = XTestQueryExtension(dpy, &eventBase, &errorBase, &major, &minor);
  if (!xtest_) {
    diagnostic_ = "kelvaro: the X server has no XTEST extension; no keys can be sent";
    std::fprintf(stderr, "%s\n", diagnostic_.c_str());
    return false;
  }
  atoms_.netWmName = XInternAtom(dpy, "_NET_WM_NAME", False);
  atoms_.utf8String = XInternAtom(dpy, "UTF8_STRING", False);
  atoms_.clientList = XInternAtom(dpy, "_NET_CLIENT_LIST", False);
  atoms_.clientListStacking = XInternAtom(dpy, "_NET_CLIENT_LIST_STACKING", False);
  atoms_.activeWindow = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
  atoms_.supportingWmCheck = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
  atoms_.wmPid = XInternAtom(dpy, "_NET_WM_PID", False);
  // The window manager's activations show on the root's _NET_ACTIVE_WINDOW.
  XSelectInput(dpy, DefaultRootWindow(dpy), PropertyChangeMask);
  LoadKeymap();
  return true;
}

void X11Desktop::LoadKeymap() {
  Display* dpy = Dpy(display_);
  firstLevel_.clear();
  int minCode = 0, maxCode = 0, perCode = 0;
  XDisplayKeycodes(dpy, &minCode, &maxCode);
  KeySym* map = XGetKeyboardMapping(dpy, static_cast<KeyCode>(minCode), maxCode - minCode + 1, &perCode);
  if (!map) return;
  for (int code = minCode; code <= maxCode; ++code) {
    const KeySym* syms = map + (code - minCode) * perCode;
    const auto spare = spares_.find(static_cast<unsigned>(code));
    if (spare != spares_.end()) {
      // Ours, unless someone else has put other symbols on it since (a new
      // keymap): then it is theirs and is neither lent nor blanked at exit.
      const bool ours = spare->second.keysym == 0 ? syms[0] == NoSymbol : syms[0] == spare->second.keysym;
      if (ours) continue;
      spares_.erase(spare);
    }
    bool empty = true;
    for (int k = 0; k < perCode; ++k) empty &= syms[k] == NoSymbol;
    // Keycodes that carry no symbol can stand in for keys the keymap lacks.
    if (empty) {
      spares_[static_cast<unsigned>(code)] = Spare{};
      continue;
    }
    // Only a keysym on the first level types itself with no modifier held.
    if (syms[0] != NoSymbol) firstLevel_.emplace(static_cast<std::uint32_t>(syms[0]), static_cast<unsigned>(code));
  }
  XFree(map);
}

std::vector<unsigned long> X11Desktop::TopLevelWindows() {
  Display* dpy = Dpy(display_);
  const Window root = DefaultRootWindow(dpy);
  // Top-most first, as a window search on the desktop is expected to go.
  std::vector<unsigned long> list = Property(dpy, root, atoms_.clientListStacking, XA_WINDOW, 4096).Windows();
  if (!list.empty()) return {list.rbegin(), list.rend()};
  list = Property(dpy, root, atoms_.clientList, XA_WINDOW, 4096).Windows();
  if (!list.empty()) return list;
  // No window manager: the mapped, ordinary children of the root.
  Window rootReturn = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(dpy, root, &rootReturn, &parent, &children, &count) && children) {
    for (unsigned i = count; i-- > 0;) {
      XWindowAttributes attributes{};
      if (XGetWindowAttributes(dpy, children[i], &attributes) && attributes.map_state == IsViewable &&
          !attributes.override_redirect) {
        list.push_back(children[i]);
      }
    }
    XFree(children);
  }
  return list;
}

WindowId X11Desktop::FindTopLevel(std::u16string_view className, std::u16string_view title) {
  if (!Open()) return NoWindow;
  Display* dpy = Dpy(display_);
  // Events we listen to arrive whether or not a focus wait reads them; read
  // them here, once per lookup, so they never pile up in the queue.
  DrainEvents();
  for (unsigned long window : TopLevelWindows()) {
    if (!title.empty() && WindowTitle(dpy, window, atoms_.netWmName, atoms_.utf8String) != title) continue;
    if (!className.empty() && !ClassMatches(dpy, window, className)) continue;
    return window;
  }
  return NoWindow;
}

std::vector<WindowInfo> X11Desktop::ListWindows() {
  if (!Open()) return {};
  Display* dpy = Dpy(display_);
  DrainEvents();
  const auto pid = static_cast<unsigned long>(getpid());
  std::vector<WindowInfo> windows;
  for (unsigned long window : TopLevelWindows()) {
    WindowInfo info;
    info.id = window;
    info.title = WindowTitle(dpy, window, atoms_.netWmName, atoms_.utf8String);
    XClassHint hint{};
    if (XGetClassHint(dpy, window, &hint)) {
      if (hint.res_class) info.className = Latin1(hint.res_class);
      if (info.className.empty() && hint.res_name) info.className = Latin1(hint.res_name);
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
    }
    const Property owner(dpy, window, atoms_.wmPid, XA_CARDINAL, 1);
    info.own = owner.Is(XA_CARDINAL, 32) && owner.Cardinal() == pid;
    windows.push_back(std::move(info));
  }
  return windows;
}

bool X11Desktop::WindowManagerRuns() {
  if (!Open()) return false;
  Display* dpy = Dpy(display_);
  const auto marker = Property(dpy, DefaultRootWindow(dpy), atoms_.supportingWmCheck, XA_WINDOW, 1).Windows();
  if (marker.empty()) return false;
  // A running window manager's check window names itself; a stale marker
  // names a window that is gone or carries no such marker.
  const auto own = Property(dpy, marker.front(), atoms_.supportingWmCheck, XA_WINDOW, 1).Windows();
  return !own.empty() && own.front() == marker.front();
}

void X11Desktop::Raise(WindowId window) {
  if (!Open() || window == NoWindow) return;
  const bool manager = WindowManagerRuns();
  Display* dpy = Dpy(display_);
  // Ask an EWMH window manager to activate it (this also brings back a minimised window).
  if (manager) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atoms_.activeWindow;
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // request from a pager: honoured without focus-stealing checks
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    activationPending_ = window;
  }
  XRaiseWindow(dpy, window);
}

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
  return IsFocusInside(window);
}

void X11Desktop::WaitForEvents(std::chrono::steady_clock::time_point deadline) {
  Display* dpy = Dpy(display_);
  // Wait on the connection for the next event (focus in, the active window
  // changed, the window mapped); a ceiling keeps a missed event from costing
  // the whole wait.
  if (XPending(dpy) == 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
    (void)poll(&fd, 1, static_cast<int>(std::clamp<long long>(left.count() + 1, 0, 20)));
  }
  DrainEvents();
}

void X11Desktop::DrainEvents() {
  Display* dpy = Dpy(display_);
  bool keymapChanged = false;
  while (XPending(dpy) > 0) {
    XEvent event;
    XNextEvent(dpy, &event);
    if (event.type == MappingNotify && event.xmapping.request != MappingPointer) {
      XRefreshKeyboardMapping(&event.xmapping);
      keymapChanged = true;
    }
  }
  if (keymapChanged) LoadKeymap();
}

std::size_t X11Desktop::QueuedEvents() {
  if (!Open()) return 0;
  return static_cast<std::size_t>(XQLength(Dpy(display_)));
}

bool X11Desktop::Focus(WindowId window) {
  if (!Open() || window == NoWindow) return false;
  Display* dpy = Dpy(display_);
  if (watched_ != window) {
    if (watched_ != NoWindow) XSelectInput(dpy, watched_, NoEventMask);
    XSelectInput(dpy, window, FocusChangeMask | StructureNotifyMask);
    watched_ = window;
  }
  // Keys must not race ahead of the activation: wait, bounded, for the focus to arrive.
  const auto deadline = std::chrono::steady_clock::now() + focusWait;
  for (;;) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(dpy, window, &attributes)) return false;  // gone
    if (attributes.map_state == IsViewable) XSetInputFocus(dpy, window, RevertToParent, CurrentTime);
    XSync(dpy, False);
    // Done when the focus is there and the window manager has carried out our
    // activation request; one it carried out later would move the focus away again.
    if (IsFocusInside(window) && (activationPending_ != window || ActiveWindow() == window)) {
      activationPending_ = NoWindow;
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    WaitForEvents(deadline);
  }
}

WindowId X11Desktop::ActiveWindow() {
  Display* dpy = Dpy(display_);
  const auto list = Property(dpy, DefaultRootWindow(dpy), atoms_.activeWindow, XA_WINDOW, 1).Windows();
  return list.empty() ? NoWindow : list.front();
}

bool X11Desktop::OwnWindowFocused() {
  if (!Open()) return false;
  Display* dpy = Dpy(display_);
  Window focus = None;
  int revert = 0;
  XGetInputFocus(dpy, &focus, &revert);
  const Window root = DefaultRootWindow(dpy);
  const auto pid = static_cast<unsigned long>(getpid());
  // From the focus up to the root: any window on the way that names our
  // process is ours (the toolkit puts _NET_WM_PID on its top-level windows).
  for (int depth = 0; depth < 64 && focus != None && focus != PointerRoot && focus != root; ++depth) {
    const Property owner(dpy, focus, atoms_.wmPid, XA_CARDINAL, 1);
    if (owner.Is(XA_CARDINAL, 32) && owner.Cardinal() == pid) return true;
    Window rootReturn = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, focus, &rootReturn, &parent, &children, &count)) return false;
    if (children) XFree(children);
    focus = parent;
  }
  return false;
}

WindowId X11Desktop::FocusedWindow() {
  if (!Open()) return NoWindow;
  Window focus = None;
  int revert = 0;
  XGetInputFocus(Dpy(display_), &focus, &revert);
  return focus == PointerRoot ? NoWindow : focus;
}

unsigned X11Desktop::KeycodeFor(std::uint32_t keysym) {
  if (const auto it = firstLevel_.find(keysym); it != firstLevel_.end()) return it->second;
  const auto now = std::chrono::steady_clock::now();
  for (const auto& [code, spare] : spares_) {
    if (spare.keysym == keysym) return code;
  }
  // A free keycode, else the released one idle longest, once nobody can
  // still be reading an event of its present key.
  auto pick = spares_.end();
  for (auto it = spares_.begin(); it != spares_.end(); ++it) {
    const Spare& spare = it->second;
    if (spare.keysym == 0) {
      pick = it;
      break;
    }
    if (spare.down) continue;
    if (pick == spares_.end() || spare.lastUse < pick->second.lastUse) pick = it;
  }
  if (pick == spares_.end()) return 0;  // every borrowed keycode is held down
  // More different keys than free keycodes within the hold: wait for the
  // hold to end rather than drop the key or take a key a target may still read.
  if (pick->second.keysym != 0 && now - pick->second.lastUse < spareHold) {
    Pause(std::chrono::ceil<std::chrono::milliseconds>(pick->second.lastUse + spareHold - now));
  }
  KeySym syms[2] = {keysym, keysym};  // the same on both levels: Shift and Num Lock change nothing
  XChangeKeyboardMapping(Dpy(display_), static_cast<int>(pick->first), 2, syms, 1);
  XSync(Dpy(display_), False);
  pick->second = Spare{keysym, false, std::chrono::steady_clock::now()};
  return pick->first;
}

void X11Desktop::RestoreSpareKeycodes() {
  Display* dpy = Dpy(display_);
  for (auto& [code, spare] : spares_) {
    if (spare.keysym == 0) continue;
    KeySym none[2] = {NoSymbol, NoSymbol};
    XChangeKeyboardMapping(dpy, static_cast<int>(code), 2, none, 1);
    spare = Spare{};
  }
  XSync(dpy, False);
}

void X11Desktop::InjectKey(std::uint8_t virtualKey, bool keyUp) {
  const std::uint32_t keysym = KeysymForVirtualKey(virtualKey);
  if (keysym == 0 || !Open()) return;  // no equivalent here: nothing is sent
  Display* dpy = Dpy(display_);
  // A release goes to the keycode its press went to, even if the keymap
  // changed in between.
  unsigned code = 0;
  if (const auto pressed = pressedCodes_.find(virtualKey); keyUp && pressed != pressedCodes_.end()) {
    code = pressed->second;
    pressedCodes_.erase(pressed);
  } else {
    code = KeycodeFor(keysym);
    if (!keyUp && code != 0) pressedCodes_[virtualKey] = code;
  }
  if (code == 0) {
    std::fprintf(stderr, "kelvaro: no free keycode for virtual key %02X; it was not sent\n", virtualKey);
    return;
  }
  if (const auto spare = spares_.find(code); spare != spares_.end()) {
    spare->second.down = !keyUp;
    spare->second.lastUse = std::chrono::steady_clock::now();
  }
  XTestFakeKeyEvent(dpy, code, keyUp ? False : True, CurrentTime);
  XSync(dpy, False);
}

void X11Desktop::Pause(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

}  // namespace kelvaro::desktop
