// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/x11/x11_desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include "common/log.h"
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

// The window's parent; None when the server cannot say (the window is gone).
Window ParentOf(Display* dpy, Window window) {
  Window rootReturn = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(dpy, window, &rootReturn, &parent, &children, &count)) return None;
  if (children) XFree(children);
  return parent;
}

// X11 stores class names (and STRING titles) in ISO 8859-1.
std::u16string Latin1(std::string_view bytes) {
  std::u16string text;
  text.reserve(bytes.size());
  for (const char c : bytes) text += static_cast<char16_t>(static_cast<unsigned char>(c));
  return text;
}

// Several requests go out together and their replies are read afterwards:
// one round trip to the server for the lot, where Xlib's calls take one each.
xcb_connection_t* Xcb(void* display) { return XGetXCBConnection(Dpy(display)); }

xcb_get_property_cookie_t AskProperty(xcb_connection_t* c, unsigned long window, unsigned long name,
                                      unsigned long type, std::uint32_t length) {
  return xcb_get_property(c, 0, static_cast<xcb_window_t>(window), static_cast<xcb_atom_t>(name),
                          static_cast<xcb_atom_t>(type), 0, length);
}

// A property reply (or none, for a window that is gone), freed with it.
class PropertyReply {
 public:
  PropertyReply() = default;
  PropertyReply(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
    xcb_generic_error_t* error = nullptr;
    reply_.reset(xcb_get_property_reply(c, cookie, &error));
    std::free(error);
  }
  bool Is(unsigned long type, int format) const {
    return reply_ && reply_->type == type && reply_->format == format;
  }
  bool Present() const { return reply_ && reply_->type != XCB_NONE; }
  std::string_view Bytes() const {
    if (!reply_ || reply_->format != 8) return {};
    return {static_cast<const char*>(xcb_get_property_value(reply_.get())),
            static_cast<std::size_t>(xcb_get_property_value_length(reply_.get()))};
  }
  // A list of windows (type WINDOW, format 32); empty otherwise.
  std::vector<unsigned long> Windows() const {
    if (!Is(XA_WINDOW, 32)) return {};
    const auto* windows = static_cast<const std::uint32_t*>(xcb_get_property_value(reply_.get()));
    return {windows, windows + xcb_get_property_value_length(reply_.get()) / 4};
  }
  // The first CARDINAL (format 32); 0 when there is none.
  unsigned long Cardinal() const {
    if (!Is(XA_CARDINAL, 32) || xcb_get_property_value_length(reply_.get()) < 4) return 0;
    return static_cast<const std::uint32_t*>(xcb_get_property_value(reply_.get()))[0];
  }
  unsigned long Type() const { return reply_ ? reply_->type : 0; }

 private:
  struct Free {
    void operator()(void* p) const { std::free(p); }
  };
  std::unique_ptr<xcb_get_property_reply_t, Free> reply_;
};

xcb_window_t FocusReply(xcb_connection_t* c, xcb_get_input_focus_cookie_t cookie) {
  xcb_generic_error_t* error = nullptr;
  xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(c, cookie, &error);
  std::free(error);
  const xcb_window_t focus = reply ? reply->focus : XCB_NONE;
  std::free(reply);
  return focus;
}

// The title: _NET_WM_NAME in UTF-8 when there is one, else WM_NAME in its
// own encoding (Latin-1 for STRING, else through Xlib's text conversion).
std::u16string TitleOf(Display* dpy, const PropertyReply& netName, const PropertyReply& name, Atom utf8) {
  if (netName.Is(utf8, 8)) return common::Utf8ToU16(netName.Bytes());
  if (!name.Present()) return {};
  const std::string_view bytes = name.Bytes();
  if (name.Type() == XA_STRING) return Latin1(bytes);
  std::string copy(bytes);
  XTextProperty text{};
  text.value = reinterpret_cast<unsigned char*>(copy.data());
  text.encoding = name.Type();
  text.format = 8;
  text.nitems = copy.size();
  std::u16string title;
  char** list = nullptr;
  int items = 0;
  if (Xutf8TextPropertyToTextList(dpy, &text, &list, &items) >= Success && list != nullptr) {
    if (items > 0 && list[0] != nullptr) title = common::Utf8ToU16(list[0]);
    XFreeStringList(list);
  }
  return title;
}

// WM_CLASS holds two NUL-terminated words, instance and class.
std::vector<std::u16string> ClassWords(const PropertyReply& wmClass) {
  std::vector<std::u16string> words;
  if (!wmClass.Is(XA_STRING, 8)) return words;
  std::string_view rest = wmClass.Bytes();
  for (int word = 0; word < 2 && !rest.empty(); ++word) {
    const std::size_t end = std::min(rest.find('\0'), rest.size());
    words.push_back(Latin1(rest.substr(0, end)));
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return words;
}

// A lookup's class matches either word.
bool ClassMatches(const PropertyReply& wmClass, std::u16string_view className) {
  const std::vector<std::u16string> words = ClassWords(wmClass);
  return std::find(words.begin(), words.end(), className) != words.end();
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
    diagnostic_ = "cannot open the X display" +
                  (displayName_.empty() ? std::string(" ($DISPLAY)") : " " + displayName_) +
                  "; target windows cannot be found and no keys are sent";
    common::Log("%s", diagnostic_.c_str());
    return false;
  }
  display_ = dpy;
  XSetErrorHandler(&IgnoreXError);
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  xtest_ = XTestQueryExtension(dpy, &eventBase, &errorBase, &major, &minor);
  if (!xtest_) {
    diagnostic_ = "the X server has no XTEST extension; no keys can be sent";
    common::Log("%s", diagnostic_.c_str());
    return false;
  }
  atoms_.netWmName = XInternAtom(dpy, "_NET_WM_NAME", False);
  atoms_.utf8String = XInternAtom(dpy, "UTF8_STRING", False);
  atoms_.clientList = XInternAtom(dpy, "_NET_CLIENT_LIST", False);
  atoms_.clientListStacking = XInternAtom(dpy, "_NET_CLIENT_LIST_STACKING", False);
  atoms_.activeWindow = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
  atoms_.supportingWmCheck = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
  atoms_.wmPid = XInternAtom(dpy, "_NET_WM_PID", False);
  atoms_.clientLeader = XInternAtom(dpy, "WM_CLIENT_LEADER", False);
  // The window manager's activations show on the root's _NET_ACTIVE_WINDOW.
  XSelectInput(dpy, DefaultRootWindow(dpy), PropertyChangeMask);
  LoadKeymap();
  StartGuardian({"x11", DisplayString(dpy)});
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

std::vector<unsigned long> X11Desktop::UnmanagedTopLevels() {
  // No window manager: the mapped, ordinary children of the root, top-most first.
  Display* dpy = Dpy(display_);
  const Window root = DefaultRootWindow(dpy);
  std::vector<unsigned long> list;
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

namespace {

// The questions a lookup asks about one window, and their answers.
struct Candidate {
  unsigned long window = 0;
  bool ownerAsked = false;  // its process id and client leader
  std::optional<bool> matched;  // whether it answers the search, once judged
  xcb_get_property_cookie_t netName{}, name{}, wmClass{}, pid{}, leader{};
  PropertyReply netNameReply, nameReply, wmClassReply, pidReply, leaderReply;
  // Reads the answers to what was asked and not read yet.
  void Read(xcb_connection_t* c) {
    if (netName.sequence) netNameReply = PropertyReply(c, netName);
    if (name.sequence) nameReply = PropertyReply(c, name);
    if (wmClass.sequence) wmClassReply = PropertyReply(c, wmClass);
    if (pid.sequence) pidReply = PropertyReply(c, pid);
    if (leader.sequence) leaderReply = PropertyReply(c, leader);
    netName = name = wmClass = pid = leader = {};
  }
};

// The property names a lookup asks for.
struct AskedNames {
  unsigned long netWmName, utf8, wmPid, clientLeader;
};

// Asks whom the window belongs to: its process id and its client leader.
void AskOwnerOf(xcb_connection_t* c, Candidate& candidate, const AskedNames& names) {
  candidate.pid = AskProperty(c, candidate.window, names.wmPid, XA_CARDINAL, 1);
  candidate.leader = AskProperty(c, candidate.window, names.clientLeader, XA_WINDOW, 1);
  candidate.ownerAsked = true;
}

// Asks, of each window, for the title (_NET_WM_NAME in UTF-8 and WM_NAME)
// and the class, as needed, and whom it belongs to when `owners`.
void AskAbout(xcb_connection_t* c, std::vector<Candidate>& into, const std::vector<unsigned long>& windows,
              const AskedNames& names, bool title, bool className, bool owners) {
  for (const unsigned long window : windows) {
    Candidate& candidate = into.emplace_back();
    candidate.window = window;
    if (title) {
      candidate.netName = AskProperty(c, window, names.netWmName, names.utf8, 65536);
      candidate.name = AskProperty(c, window, XA_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 65536);
    }
    if (className) candidate.wmClass = AskProperty(c, window, XA_WM_CLASS, XA_STRING, 1024);
    if (owners) AskOwnerOf(c, candidate, names);
  }
}

// A window's owner (X11Desktop::Owner) as its answers tell it; not asked
// when they were not asked for.
template <class Owner>
Owner OwnerFrom(const Candidate& candidate) {
  Owner owner;
  if (!candidate.ownerAsked) return owner;
  owner.asked = true;
  owner.hasPid = candidate.pidReply.Is(XA_CARDINAL, 32);
  owner.pid = candidate.pidReply.Cardinal();
  const std::vector<unsigned long> leader = candidate.leaderReply.Windows();
  owner.leader = leader.empty() ? 0 : leader.front();
  return owner;
}

}  // namespace

WindowId X11Desktop::DoFindTopLevel(std::u16string_view className, std::u16string_view title) {
  snapshot_ = {};
  if (!Open()) return NoWindow;
  Display* dpy = Dpy(display_);
  xcb_connection_t* c = Xcb(display_);
  const Window root = DefaultRootWindow(dpy);
  // One round trip as a rule: the window lists (top-most first, as a window
  // search on the desktop is expected to go), the window manager's marker,
  // the focus, the active window, and the titles and classes of the windows
  // that can decide the answer: those the last lookup saw at or above the
  // window this search found then (all it saw when it found none). The
  // answer is the first match in the stacking order of now, and it stands
  // only on this lookup's answers about every window above it: when the walk
  // meets a window not asked (new since then, restacked above the match, or
  // below the window found before, which is gone or no longer matches), the
  // rest are asked in a second round trip, as is everything when the
  // window manager's marker changed. Only which windows to ask first is
  // taken from the last lookup.
  //
  // Whom the window found belongs to (a cue never types into Kelvaro's own)
  // is asked in the same round trip, of the window this search found last
  // time: a cue mostly finds the window it found before, and the question
  // then needs no round trip of its own. Asking it of every window would
  // cost more than that round trip: each property asked costs the server
  // and this side some microseconds, for each window.
  lookupCount_ = {};
  const auto stackingAsked = AskProperty(c, root, atoms_.clientListStacking, XA_WINDOW, 4096);
  const auto listAsked = AskProperty(c, root, atoms_.clientList, XA_WINDOW, 4096);
  const auto markerAsked = AskProperty(c, root, atoms_.supportingWmCheck, XA_WINDOW, 1);
  const AskedNames names{atoms_.netWmName, atoms_.utf8String, atoms_.wmPid, atoms_.clientLeader};
  const bool byTitle = !title.empty(), byClass = !className.empty();
  std::vector<Candidate> candidates;
  std::pair<std::u16string, std::u16string> search{className, title};
  std::vector<unsigned long> first = knownWindows_;
  bool foundSeen = false;  // the window found before, last in `first`
  if (const auto found = foundBefore_.find(search); found != foundBefore_.end()) {
    const auto at = std::find(first.begin(), first.end(), found->second);
    if (at != first.end()) {
      first.erase(at + 1, first.end());
      foundSeen = true;
    }
  }
  AskAbout(c, candidates, first, names, byTitle, byClass, false);
  if (foundSeen) AskOwnerOf(c, candidates.back(), names);
  lookupCount_.windowsAsked = candidates.size();
  const unsigned long guessedMarker = knownMarker_;
  xcb_get_property_cookie_t ownMarkerAsked{};
  if (guessedMarker != 0) ownMarkerAsked = AskProperty(c, guessedMarker, atoms_.supportingWmCheck, XA_WINDOW, 1);
  auto activeAsked = AskProperty(c, root, atoms_.activeWindow, XA_WINDOW, 1);
  auto focusAsked = xcb_get_input_focus(c);
  lookupCount_.roundTrips = 1;

  const PropertyReply stacking(c, stackingAsked), clients(c, listAsked), marker(c, markerAsked);
  std::vector<unsigned long> windows = stacking.Windows();
  std::reverse(windows.begin(), windows.end());
  if (windows.empty()) windows = clients.Windows();
  const std::vector<unsigned long> markers = marker.Windows();
  const unsigned long markerNow = markers.empty() ? 0 : markers.front();
  for (Candidate& candidate : candidates) candidate.Read(c);

  // Top-most first, the first window that matches, on this lookup's answers;
  // `complete` false when a window above it (or, without a match, any
  // window) has not been asked.
  auto matches = [&](Candidate& candidate) {
    if (!candidate.matched) {
      candidate.matched =
          (!byTitle || TitleOf(dpy, candidate.netNameReply, candidate.nameReply, atoms_.utf8String) == title) &&
          (!byClass || ClassMatches(candidate.wmClassReply, className));
    }
    return *candidate.matched;
  };
  struct Walk {
    Candidate* match = nullptr;
    bool complete = true;
  };
  auto walk = [&] {
    Walk result;
    for (const unsigned long window : windows) {
      const auto candidate = std::find_if(candidates.begin(), candidates.end(),
                                          [&](const Candidate& asked) { return asked.window == window; });
      if (candidate == candidates.end()) {
        result.complete = false;
        return result;
      }
      if (matches(*candidate)) {
        result.match = &*candidate;
        return result;
      }
    }
    return result;
  };
  Walk answer = walk();
  PropertyReply ownMarker;
  if (!answer.complete || markerNow != guessedMarker || windows.empty()) {
    // Ask the rest, with the focus and the active window again so that they
    // are as fresh as the last answer.
    if (guessedMarker != 0) xcb_discard_reply(c, ownMarkerAsked.sequence);
    xcb_discard_reply(c, activeAsked.sequence);
    xcb_discard_reply(c, focusAsked.sequence);
    std::vector<unsigned long> rest;
    if (windows.empty()) {
      windows = rest = UnmanagedTopLevels();  // no window manager's lists
      candidates.clear();
    } else {
      for (const unsigned long window : windows) {
        if (std::none_of(candidates.begin(), candidates.end(),
                         [&](const Candidate& asked) { return asked.window == window; })) {
          rest.push_back(window);
        }
      }
    }
    // The vector may grow: no Candidate* from the first walk is kept.
    AskAbout(c, candidates, rest, names, byTitle, byClass, false);
    lookupCount_.windowsAsked += rest.size();
    ownMarkerAsked = {};
    if (markerNow != 0) ownMarkerAsked = AskProperty(c, markerNow, atoms_.supportingWmCheck, XA_WINDOW, 1);
    activeAsked = AskProperty(c, root, atoms_.activeWindow, XA_WINDOW, 1);
    focusAsked = xcb_get_input_focus(c);
    ++lookupCount_.roundTrips;
    for (Candidate& candidate : candidates) candidate.Read(c);
    answer = walk();
  }
  if (markerNow != 0) ownMarker = PropertyReply(c, ownMarkerAsked);
  const std::vector<unsigned long> active = PropertyReply(c, activeAsked).Windows();
  const unsigned long focus = FocusReply(c, focusAsked);
  knownWindows_ = windows;
  knownMarker_ = markerNow;
  // Events we listen to arrive whether or not a focus wait reads them; read
  // them here, once per lookup, so they never pile up in the queue (those
  // sent before the answers above came in with them). A new keymap among
  // them is loaded before any key goes out.
  DrainEvents();

  if (!answer.match) {
    // Nothing to start from next time: the next lookup asks every window.
    foundBefore_.erase(search);
    return NoWindow;
  }
  const unsigned long window = answer.match->window;
  const std::vector<unsigned long> own = ownMarker.Windows();
  snapshot_ = {window, focus, active.empty() ? 0 : active.front(), !own.empty() && own.front() == markerNow,
               OwnerFrom<Owner>(*answer.match)};
  if (foundBefore_.size() >= 256) foundBefore_.clear();  // a show has far fewer searches
  foundBefore_[std::move(search)] = window;
  return window;
}

std::vector<WindowInfo> X11Desktop::DoListWindows() {
  Spend();
  if (!Open()) return {};
  Display* dpy = Dpy(display_);
  xcb_connection_t* c = Xcb(display_);
  DrainEvents();
  const Window root = DefaultRootWindow(dpy);
  // Top-most first, as the lookup goes; without a window manager the mapped,
  // ordinary children of the root.
  const auto stackingAsked = AskProperty(c, root, atoms_.clientListStacking, XA_WINDOW, 4096);
  const auto listAsked = AskProperty(c, root, atoms_.clientList, XA_WINDOW, 4096);
  const PropertyReply stacking(c, stackingAsked), clients(c, listAsked);
  std::vector<unsigned long> list = stacking.Windows();
  std::reverse(list.begin(), list.end());
  if (list.empty()) list = clients.Windows();
  if (list.empty()) list = UnmanagedTopLevels();
  // Titles, classes and owners asked as the lookup asks them (one round
  // trip for all), so that what the list shows is what a lookup finds.
  std::vector<Candidate> candidates;
  AskAbout(c, candidates, list, {atoms_.netWmName, atoms_.utf8String, atoms_.wmPid, atoms_.clientLeader}, true, true,
           true);
  std::vector<WindowInfo> windows;
  for (Candidate& candidate : candidates) {
    candidate.Read(c);
    WindowInfo info;
    info.id = candidate.window;
    info.title = TitleOf(dpy, candidate.netNameReply, candidate.nameReply, atoms_.utf8String);
    // A lookup matches either word of WM_CLASS: the class, and the instance
    // besides it; without a class, the instance serves as one.
    std::vector<std::u16string> words = ClassWords(candidate.wmClassReply);
    if (words.size() > 1 && !words[1].empty()) {
      info.className = std::move(words[1]);
      info.instance = std::move(words[0]);
    } else if (!words.empty()) {
      info.className = std::move(words[0]);
    }
    info.own = OwnedHere(candidate.window, OwnerFrom<Owner>(candidate));
    windows.push_back(std::move(info));
  }
  return windows;
}

bool X11Desktop::WindowManagerRuns() {
  Spend();
  return Open() && Look(NoWindow).manager;
}

X11Desktop::Snapshot X11Desktop::Look(WindowId window) {
  Display* dpy = Dpy(display_);
  xcb_connection_t* c = Xcb(display_);
  const Window root = DefaultRootWindow(dpy);
  const auto markerAsked = AskProperty(c, root, atoms_.supportingWmCheck, XA_WINDOW, 1);
  const auto activeAsked = AskProperty(c, root, atoms_.activeWindow, XA_WINDOW, 1);
  const auto focusAsked = xcb_get_input_focus(c);
  const std::vector<unsigned long> markers = PropertyReply(c, markerAsked).Windows();
  const std::vector<unsigned long> active = PropertyReply(c, activeAsked).Windows();
  Snapshot state{window, FocusReply(c, focusAsked), active.empty() ? 0 : active.front(), false, {}};
  if (!markers.empty()) {
    // A running window manager's check window names itself; a stale marker
    // names a window that is gone or carries no such marker.
    const auto own = PropertyReply(c, AskProperty(c, markers.front(), atoms_.supportingWmCheck, XA_WINDOW, 1)).Windows();
    state.manager = !own.empty() && own.front() == markers.front();
  }
  return state;
}

void X11Desktop::DoRaise(WindowId window) {
  settled_ = NoWindow;
  const Snapshot last = std::exchange(snapshot_, {});
  if (!Open() || window == NoWindow) return;
  Display* dpy = Dpy(display_);
  const Snapshot state = last.window == window ? last : Look(window);
  // Already the active window with the focus inside (the cue before went
  // there too): nothing to ask the window manager and nothing to wait for.
  if (state.active == window && FocusWithin(state.focus, window)) {
    settled_ = window;
    if (activationPending_ == window) activationPending_ = NoWindow;
    XRaiseWindow(dpy, window);
    return;
  }
  // Ask an EWMH window manager to activate it (this also brings back a minimised window).
  if (state.manager) {
    // Its focus events are listened to before the request goes, so that the
    // FocusIn the window manager's answer brings is never missed.
    Watch(window);
    focusArrived_ = false;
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
  XFlush(dpy);  // the window manager can start on it while Focus asks its first question
}

bool X11Desktop::FocusWithin(unsigned long focus, unsigned long window) {
  Display* dpy = Dpy(display_);
  const Window root = DefaultRootWindow(dpy);
  for (int depth = 0; depth < 64 && focus != None && focus != PointerRoot; ++depth) {
    if (focus == window) return true;
    if (focus == root) return false;
    focus = ParentOf(dpy, focus);
  }
  return false;
}

bool X11Desktop::IsFocusInside(unsigned long window) {
  Window focus = None;
  int revert = 0;
  XGetInputFocus(Dpy(display_), &focus, &revert);
  return FocusWithin(focus, window);
}

FocusCheck X11Desktop::DoCheckFocus(WindowId window, bool confirmed) {
  Spend();
  if (!Open() || window == NoWindow) return FocusCheck::Left;
  return confirmed || IsFocusInside(window) ? FocusCheck::Inside : FocusCheck::Left;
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

void X11Desktop::Watch(WindowId window) {
  if (watched_ == window) return;
  Display* dpy = Dpy(display_);
  if (watched_ != NoWindow) XSelectInput(dpy, watched_, NoEventMask);
  XSelectInput(dpy, window, FocusChangeMask | StructureNotifyMask);
  watched_ = window;
  focusArrived_ = false;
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
    // The watched window's focus, as its events tell it, in their order. A
    // FocusOut into a child of its own keeps the focus inside; events of the
    // pointer's focus (focus on PointerRoot) say nothing of a focus given to it.
    if ((event.type == FocusIn || event.type == FocusOut) && event.xfocus.window == watched_ &&
        event.xfocus.detail != NotifyPointer) {
      if (event.type == FocusIn) {
        focusArrived_ = true;
      } else if (event.xfocus.detail != NotifyInferior) {
        focusArrived_ = false;
      }
    }
    if ((event.type == DestroyNotify && event.xdestroywindow.window == watched_) ||
        (event.type == UnmapNotify && event.xunmap.window == watched_)) {
      focusArrived_ = false;
    }
  }
  if (keymapChanged) LoadKeymap();
}

std::size_t X11Desktop::QueuedEvents() {
  if (!Open()) return 0;
  return static_cast<std::size_t>(XQLength(Dpy(display_)));
}

bool X11Desktop::DoFocus(WindowId window) {
  Spend();
  if (!Open() || window == NoWindow) return false;
  // Raise has just found the focus in it, with nothing asked of anyone since.
  if (std::exchange(settled_, NoWindow) == window) return true;
  Display* dpy = Dpy(display_);
  xcb_connection_t* c = Xcb(display_);
  Watch(window);
  const bool requested = activationPending_ == window;
  // The window's FocusIn, read after our activation request, is the window
  // manager carrying it out: the switch is confirmed by it without asking the
  // server again. That holds only while no earlier request of ours may still
  // wait in the window manager's queue (it would take the focus away again
  // when carried out) and the focus has not been set from here; otherwise the
  // window manager must also name the window as the active one, which it does
  // only once it has handled everything asked before.
  bool byFocusIn = requested && !managerBehind_;
  auto confirm = [&](bool activeSeen) {
    if (requested && activeSeen) managerBehind_ = false;
    activationPending_ = NoWindow;
    return true;
  };
  auto giveUp = [&] {
    if (requested) managerBehind_ = true;
    return false;
  };
  // Keys must not race ahead of the activation: wait, bounded, for the focus to arrive.
  const auto deadline = std::chrono::steady_clock::now() + focusWait;
  const auto ownFocusFrom = std::chrono::steady_clock::now() + std::min(focusWait / 4, managerHeadStart);
  for (;;) {
    // One round trip: is the window still there, where is the focus, which window is active.
    const auto attributesAsked = xcb_get_window_attributes(c, static_cast<xcb_window_t>(window));
    const auto focusAsked = xcb_get_input_focus(c);
    const auto activeAsked = AskProperty(c, DefaultRootWindow(dpy), atoms_.activeWindow, XA_WINDOW, 1);
    xcb_generic_error_t* error = nullptr;
    const std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
        xcb_get_window_attributes_reply(c, attributesAsked, &error), &std::free);
    std::free(error);
    const unsigned long focus = FocusReply(c, focusAsked);
    const std::vector<unsigned long> active = PropertyReply(c, activeAsked).Windows();
    if (!attributes) return giveUp();  // gone
    DrainEvents();  // the focus events sent before the answers came in with them
    const bool activeSeen = !active.empty() && active.front() == window;
    // Done when the focus is there and the window manager has carried out our
    // activation request; one it carried out later would move the focus away again.
    if (FocusWithin(focus, window) && (!requested || activeSeen || (byFocusIn && focusArrived_))) {
      return confirm(activeSeen);
    }
    // A window manager asked to activate it moves the focus itself, and does
    // so soonest when nobody else moves it meanwhile; it gets a head start
    // before the focus is set from here (for a manager that activates without
    // giving the focus, or none at all).
    const bool managerAtWork = requested && std::chrono::steady_clock::now() < ownFocusFrom;
    if (!managerAtWork && attributes->map_state == XCB_MAP_STATE_VIEWABLE) {
      XSetInputFocus(dpy, window, RevertToParent, CurrentTime);
      XFlush(dpy);
      byFocusIn = false;  // a FocusIn may now be our own doing
    }
    if (std::chrono::steady_clock::now() >= deadline) return giveUp();
    WaitForEvents(deadline);
    if (byFocusIn && focusArrived_) return confirm(false);
  }
}

bool X11Desktop::DoOwnWindowFocused() {
  Spend();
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
    focus = ParentOf(dpy, focus);
  }
  return false;
}

WindowId X11Desktop::FocusedWindow() {
  Spend();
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

void X11Desktop::InjectTap(std::uint8_t virtualKey) {
  Spend();
  const std::uint32_t keysym = KeysymForVirtualKey(virtualKey);
  if (keysym == 0 || !Open() || pressedCodes_.count(virtualKey) != 0) {
    // Nothing to send, or the key is held already (its release goes to its own keycode).
    Desktop::InjectTap(virtualKey);
    return;
  }
  const unsigned code = KeycodeFor(keysym);
  if (code == 0) {
    common::Log("no free keycode for virtual key %02X; it was not sent", virtualKey);
    NoteUndelivered();
    return;
  }
  if (const auto spare = spares_.find(code); spare != spares_.end()) {
    spare->second.down = false;
    spare->second.lastUse = std::chrono::steady_clock::now();
  }
  Display* dpy = Dpy(display_);
  const GuardKey guarded{static_cast<std::uint16_t>(code)};
  Guard().Pressing(guarded);
  // Both in one write to the server: nothing can come between them.
  XTestFakeKeyEvent(dpy, code, True, CurrentTime);
  XTestFakeKeyEvent(dpy, code, False, CurrentTime);
  XFlush(dpy);
  Guard().Released(guarded);
}

bool X11Desktop::DoIsOwnWindow(WindowId window) {
  if (!Open() || window == NoWindow) {
    Spend();
    return false;
  }
  // The lookup just before asked of the window it found, in its own round
  // trip: those answers are as fresh as the window itself, and serve this one
  // question (the rest of the snapshot stays for the raise that follows).
  // Any other window, or a step in between, is asked now.
  Owner owner;
  if (snapshot_.window == window && snapshot_.owner.asked) {
    owner = std::exchange(snapshot_.owner, {});
  } else {
    Spend();
    owner = AskOwner(window);
  }
  return OwnedHere(window, owner);
}

X11Desktop::Owner X11Desktop::AskOwner(WindowId window) {
  xcb_connection_t* c = Xcb(display_);
  Candidate asked;
  asked.window = window;
  AskOwnerOf(c, asked, {atoms_.netWmName, atoms_.utf8String, atoms_.wmPid, atoms_.clientLeader});
  asked.Read(c);
  return OwnerFrom<Owner>(asked);
}

bool X11Desktop::OwnedHere(WindowId window, const Owner& owner) {
  const auto pid = static_cast<unsigned long>(getpid());
  if (owner.hasPid) return owner.pid == pid;
  // No process id of its own: its client leader's (the toolkit's group
  // leader), asked now; toolkits seldom leave it out.
  if (owner.leader == 0 || owner.leader == window) return false;
  const Property leaderOwner(Dpy(display_), owner.leader, atoms_.wmPid, XA_CARDINAL, 1);
  return leaderOwner.Is(XA_CARDINAL, 32) && leaderOwner.Cardinal() == pid;
}

void X11Desktop::InjectKey(std::uint8_t virtualKey, bool keyUp) {
  Spend();
  const std::uint32_t keysym = KeysymForVirtualKey(virtualKey);
  if (keysym == 0 || !Open()) {
    // No equivalent here (or no display): nothing is sent.
    if (!keyUp) NoteUndelivered();
    return;
  }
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
    common::Log("no free keycode for virtual key %02X; it was not sent", virtualKey);
    if (!keyUp) NoteUndelivered();
    return;
  }
  if (const auto spare = spares_.find(code); spare != spares_.end()) {
    spare->second.down = !keyUp;
    spare->second.lastUse = std::chrono::steady_clock::now();
  }
  const GuardKey guarded{static_cast<std::uint16_t>(code)};
  if (!keyUp) Guard().Pressing(guarded);
  XTestFakeKeyEvent(dpy, code, keyUp ? False : True, CurrentTime);
  // Sent now; the server takes our requests in order, so the focus check
  // before the next key already comes after this one. Waiting for the server
  // to answer would only keep this thread awake while the target reads it.
  XFlush(dpy);
  if (keyUp) Guard().Released(guarded);
}

void X11Desktop::DoPause(std::chrono::milliseconds duration) {
  Spend();
  std::this_thread::sleep_for(duration);
}

}  // namespace kelvaro::desktop
