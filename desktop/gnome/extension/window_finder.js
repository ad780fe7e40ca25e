// SPDX-License-Identifier: GPL-3.0-or-later
/* Kelvaro window finder: a D-Bus service on the session bus, for Kelvaro's
 * GNOME desktop. Only programs of the same user's session can reach the
 * session bus, and so this service.
 *
 * This file holds the whole service; legacy/extension.js (GNOME Shell 43, 44)
 * and module/extension.js (45 and later, ES modules) each take it in at build
 * time (assemble.cmake) and only add their imports and entry point. It uses
 * Clutter, Gio, GLib and Main, which both forms bring in under these names.
 *
 * org.kelvaro.WindowFinder1 at /org/kelvaro/WindowFinder:
 *   Find(s wmClass, s title) -> (t window)
 *       0 when no window matches; an empty string matches anything
 *   Activate(t window, u waitMs, x notAfterUs) -> (b focused)
 *       once the hand-off of the last press taken has finished (see
 *       _unsettle), leaves the overview, activates the window and answers
 *       once it has the focus and the overview is gone, or after waitMs
 *       without that (at least OVERVIEW_WAIT_MS when the overview shows). A call
 *       handled after notAfterUs (g_get_monotonic_time, the caller's
 *       CLOCK_MONOTONIC) comes too late (the caller has given up on it, for
 *       instance while the Shell was stopped): it activates nothing. 0: no limit.
 *   Target(s wmClass, s title, u waitMs, x notAfterUs, u keyval) -> (t window, b focused, u result)
 *       Find, then Activate of the window found, then, when it has the focus
 *       and keyval is not 0, a press of keyval into it as Key presses it
 *       (result: Key's; NOT_FOCUSED when nothing was pressed), all in one
 *       call: a cue's first key needs no call of its own. window 0: none found.
 *       notAfterUs as for Activate, checked again before the press.
 *   TargetPress(s wmClass, s title, u waitMs, x notAfterUs, u keyval, b tap) -> (t window, b focused, u result)
 *       as Target, with the press of keyval whole with its release when tap
 *       (see Press); a window of the caller's own is found but left alone
 *       (result OWN_WINDOW, focused false).
 *   Press(t window, u keyval, b tap, x notAfterUs) -> (u result)
 *       as Key's press; with tap its release follows at once, in the same
 *       step, so that nothing can come between them. Handled after
 *       notAfterUs (the caller has given up on it): nothing is pressed (TOO_LATE).
 *   HasFocus(t window) -> (b focused)
 *   List() -> (a(tssb) windows)
 *       the windows Find looks through, top-most first: id, title, class
 *       (the app id of a Wayland window, WM_CLASS's class of an X11 one; what
 *       Find matches) and whether it belongs to the caller (as OwnWindowFocused)
 *   OwnWindowFocused() -> (b own)
 *       whether the focused window belongs to the caller (same process id, or
 *       the app id "kelvaro")
 *   Key(t window, u keyval, b pressed) -> (u result)
 *       a press or release on the service's own virtual keyboard. A press
 *       goes only when `window` (0: any window but the caller's own) has the
 *       focus, and is answered once the focused window has taken it.
 *       Releases always go (a held key must never stay down) and are
 *       answered at once. Results: see KeyResult. The keys a caller has
 *       pressed and not released are let go as soon as it leaves the bus
 *       (it ended, however it ended: nothing of its own runs then).
 * Window ids are Mutter's (MetaWindow.get_id()), never given twice.
 */

const IFACE = `
<node>
  <interface name="org.kelvaro.WindowFinder1">
    <method name="Find">
      <arg type="s" direction="in" name="wmClass"/>
      <arg type="s" direction="in" name="title"/>
      <arg type="t" direction="out" name="window"/>
    </method>
    <method name="Activate">
      <arg type="t" direction="in" name="window"/>
      <arg type="u" direction="in" name="waitMs"/>
      <arg type="x" direction="in" name="notAfterUs"/>
      <arg type="b" direction="out" name="focused"/>
    </method>
    <method name="Target">
      <arg type="s" direction="in" name="wmClass"/>
      <arg type="s" direction="in" name="title"/>
      <arg type="u" direction="in" name="waitMs"/>
      <arg type="x" direction="in" name="notAfterUs"/>
      <arg type="u" direction="in" name="keyval"/>
      <arg type="t" direction="out" name="window"/>
      <arg type="b" direction="out" name="focused"/>
      <arg type="u" direction="out" name="result"/>
    </method>
    <method name="TargetPress">
      <arg type="s" direction="in" name="wmClass"/>
      <arg type="s" direction="in" name="title"/>
      <arg type="u" direction="in" name="waitMs"/>
      <arg type="x" direction="in" name="notAfterUs"/>
      <arg type="u" direction="in" name="keyval"/>
      <arg type="b" direction="in" name="tap"/>
      <arg type="t" direction="out" name="window"/>
      <arg type="b" direction="out" name="focused"/>
      <arg type="u" direction="out" name="result"/>
    </method>
    <method name="Press">
      <arg type="t" direction="in" name="window"/>
      <arg type="u" direction="in" name="keyval"/>
      <arg type="b" direction="in" name="tap"/>
      <arg type="x" direction="in" name="notAfterUs"/>
      <arg type="u" direction="out" name="result"/>
    </method>
    <method name="HasFocus">
      <arg type="t" direction="in" name="window"/>
      <arg type="b" direction="out" name="focused"/>
    </method>
    <method name="List">
      <arg type="a(tssb)" direction="out" name="windows"/>
    </method>
    <method name="OwnWindowFocused">
      <arg type="b" direction="out" name="own"/>
    </method>
    <method name="Key">
      <arg type="t" direction="in" name="window"/>
      <arg type="u" direction="in" name="keyval"/>
      <arg type="b" direction="in" name="pressed"/>
      <arg type="u" direction="out" name="result"/>
    </method>
  </interface>
</node>`;

const BUS_NAME = 'org.kelvaro.WindowFinder1';
const OBJECT_PATH = '/org/kelvaro/WindowFinder';
const OWN_APP_ID = 'kelvaro';

const KeyResult = {
    DELIVERED: 0,       // pressed: the focused window took it; released: sent
    NOT_FOCUSED: 1,     // not sent: the window lost the focus (or the caller's own has it)
    NEEDS_NUM_LOCK: 2,  // not sent: a keypad digit, which GNOME's keymap gives only with Num Lock on
    UNCONFIRMED: 3,     // sent, but no window took it within CONFIRM_MS (no key of the
                        // layout makes this keyval: Mutter drops it), or nothing has the focus
    OWN_WINDOW: 4,      // not sent: the window named is the caller's own
    TOO_LATE: 5,        // not sent: handled after the caller's last moment
};

// How long a press waits while a window is being mapped (it may take the
// focus as it maps, and a key sent meanwhile would follow it there).
const MAPPING_WAIT_MS = 500;

// How long an activation may wait when it has to leave the overview first
// (GNOME Shell shows it at login; its animation takes longer while the Shell
// is still busy starting).
const OVERVIEW_WAIT_MS = 1500;

// How long a press may take to reach the focused window before it counts as
// not delivered (the Shell's own input thread hands it over in about 1 ms; a
// busy machine, or a window's first key, can take a few hundred).
const CONFIRM_MS = 500;

// Keypad digits and decimal point, and the keyval Mutter must be given for
// each: it picks the keypad key by its first level (KP_End for KP_1) and
// reaches the second by Shift, which the keypad ignores; with Num Lock on, the
// first level gives the digit.
const KEYPAD = new Map([
    [0xffb0, 0xff9e], [0xffb1, 0xff9c], [0xffb2, 0xff99], [0xffb3, 0xff9b], [0xffb4, 0xff96],
    [0xffb5, 0xff9d], [0xffb6, 0xff98], [0xffb7, 0xff95], [0xffb8, 0xff97], [0xffb9, 0xff9a],
    [0xffae, 0xff9f],
]);

// Bottom-most first, by Mutter's own stacking (the window actors follow it
// only at the next repaint).
function windows() {
    return global.display.sort_windows_by_stacking(global.get_window_actors()
        .map(actor => actor.get_meta_window())
        .filter(w => w && !w.is_skip_taskbar()));
}

function windowById(id) {
    return windows().find(w => String(w.get_id()) === String(id)) || null;
}

// The window has the focus and keys reach it: not the overview's search
// field, nor a dialog or menu of the Shell's (such as "is not responding"),
// which take the keyboard while they show.
function hasFocus(w) {
    const keyFocus = global.stage.get_key_focus();
    return global.display.focus_window === w && !Main.overview.visible && !Main.overview.animationInProgress &&
        (keyFocus === null || keyFocus === global.stage);
}

function classMatches(w, wmClass) {
    return w.get_wm_class() === wmClass || w.get_wm_class_instance() === wmClass ||
        w.get_gtk_application_id() === wmClass;
}

// Whole title and class as Find matches them; an empty one matches any.
function matches(w, wmClass, title) {
    return (title === '' || w.get_title() === title) && (wmClass === '' || classMatches(w, wmClass));
}

// A call handled after its caller's last moment (0: none) does nothing.
function tooLate(notAfterUs) {
    return notAfterUs > 0 && GLib.get_monotonic_time() > notAfterUs;
}

// a >= b for Mutter's 32-bit millisecond timestamps, which wrap.
function notBefore(a, b) {
    return ((a - b) >>> 0) < 0x80000000;
}

function defaultSeat() {
    const backend = Clutter.get_default_backend ? Clutter.get_default_backend() : global.stage.context.get_backend();
    return backend.get_default_seat();
}

class WindowFinder {
    constructor() {
        this._seat = defaultSeat();
        // One keyboard for the service's life: a device made per key would
        // lose its first keys while clients learn of it.
        this._keyboard = this._seat.create_virtual_device(Clutter.InputDeviceType.KEYBOARD_DEVICE);
        this._callerPids = new Map();  // unique bus name -> process id
        this._waits = new Set();       // presses waiting for their window; ended by destroy()
        this._settle = 0;              // the idle that ends the hand-off of the last press taken
        this._afterSettle = [];        // activations waiting for it
        // The keys each caller (unique bus name) has pressed and not released,
        // as sent to the keyboard, and the watch on its name: a caller that
        // leaves the bus (it ended, however it ended) has its keys let go.
        this._held = new Map();        // unique bus name -> Set of keyvals
        this._callerWatches = new Map();  // unique bus name -> name watch id
        this._watchMapping();
    }

    destroy() {
        for (const finish of [...this._waits])
            finish(KeyResult.UNCONFIRMED);
        this._settled();
        for (const sender of [...this._held.keys()])
            this._callerLeft(sender);
        global.display.disconnect(this._createdHandler);
        for (const go of this._mappingDone.splice(0))
            go();
        this._keyboard = null;
    }

    // A press of `keyval` went out for `sender`.
    _notePressed(sender, keyval) {
        if (!sender)
            return;
        if (!this._held.has(sender))
            this._held.set(sender, new Set());
        this._held.get(sender).add(keyval);
        if (!this._callerWatches.has(sender)) {
            this._callerWatches.set(sender, Gio.bus_watch_name_on_connection(Gio.DBus.session, sender,
                Gio.BusNameWatcherFlags.NONE, null, () => this._callerLeft(sender)));
        }
    }

    _noteReleased(sender, keyval) {
        this._held.get(sender)?.delete(keyval);
    }

    // The caller has left the bus: what it holds is let go at once.
    _callerLeft(sender) {
        const held = this._held.get(sender);
        if (held && this._keyboard) {
            for (const keyval of held)
                this._keyboard.notify_keyval(GLib.get_monotonic_time(), keyval, Clutter.KeyState.RELEASED);
        }
        this._held.delete(sender);
        const watch = this._callerWatches.get(sender);
        if (watch)
            Gio.bus_unwatch_name(watch);
        this._callerWatches.delete(sender);
        this._callerPids.delete(sender);
    }

    // A press was taken by its window (its user time reached): an idle of low
    // priority lets the hand-off to the client finish before any activation
    // moves the focus, so no key follows the focus into the next window.
    _unsettle() {
        if (this._settle)
            return;
        this._settle = GLib.idle_add(GLib.PRIORITY_LOW, () => {
            this._settle = 0;
            this._settled();
            return GLib.SOURCE_REMOVE;
        });
    }

    // Runs the activations that waited for the hand-off (at once when the
    // service ends).
    _settled() {
        if (this._settle)
            GLib.source_remove(this._settle);
        this._settle = 0;
        for (const go of this._afterSettle.splice(0))
            go();
    }

    Find(wmClass, title) {
        const w = this._find(wmClass, title);
        return w ? w.get_id() : 0;
    }

    _find(wmClass, title) {
        // The focused window first, then the top-most.
        const focus = global.display.focus_window;
        if (focus && !focus.is_skip_taskbar() && matches(focus, wmClass, title))
            return focus;
        return windows().reverse().find(w => matches(w, wmClass, title)) || null;
    }

    // After the hand-off of the last press taken (see _unsettle).
    _whenSettled(go) {
        if (this._settle)
            this._afterSettle.push(go);
        else
            go();
    }

    ActivateAsync([id, waitMs, notAfterUs], invocation) {
        this._whenSettled(() => {
            const w = tooLate(notAfterUs) ? null : windowById(id);
            this._activate(w, waitMs,
                focused => invocation.return_value(new GLib.Variant('(b)', [focused])));
        });
    }

    TargetAsync([wmClass, title, waitMs, notAfterUs, keyval], invocation) {
        this._target(invocation, wmClass, title, waitMs, notAfterUs, keyval, false, false);
    }

    TargetPressAsync([wmClass, title, waitMs, notAfterUs, keyval, tap], invocation) {
        this._target(invocation, wmClass, title, waitMs, notAfterUs, keyval, tap, true);
    }

    // Target and TargetPress; refuseOwn: a window of the caller's own is left alone.
    _target(invocation, wmClass, title, waitMs, notAfterUs, keyval, tap, refuseOwn) {
        const reply = (w, focused, result) => invocation.return_value(
            new GLib.Variant('(tbu)', [w ? w.get_id() : 0, focused, result]));
        const pid = refuseOwn ? this._callerPid(invocation) : 0;
        this._whenSettled(() => {
            const w = tooLate(notAfterUs) ? null : this._find(wmClass, title);
            if (w && refuseOwn && this._isCallers(w, pid)) {
                reply(w, false, KeyResult.OWN_WINDOW);
                return;
            }
            this._activate(w, waitMs, focused => {
                if (!focused || keyval === 0 || tooLate(notAfterUs)) {
                    reply(w, focused, KeyResult.NOT_FOCUSED);
                    return;
                }
                this._pressInto(invocation.get_sender(), w.get_id(), keyval, 0, tap, notAfterUs,
                    result => reply(w, true, result));
            });
        });
    }

    // Activates `w` (null: none) and calls reply(focused) once it has the
    // focus, or after waitMs without it.
    _activate(w, waitMs, reply) {
        if (!w) {
            reply(false);
            return;
        }
        // Every press before this call has reached its window already (Key
        // answers only then, and the hand-off has finished: see _unsettle), so
        // the switch cannot take keys along.
        const ready = () => hasFocus(w);
        if (waitMs > 0 && Main.overview.visible)
            waitMs = Math.max(waitMs, OVERVIEW_WAIT_MS);
        Main.activateWindow(w, global.get_current_time());
        if (ready() || waitMs === 0) {
            reply(ready());
            return;
        }
        // Leaving the overview (shown at start) takes a short animation; keys
        // sent meanwhile would go to its search field.
        let done = false, timeout = 0;
        const handlers = [];
        const finish = () => {
            if (done)
                return;
            done = true;
            for (const [object, handler] of handlers)
                object.disconnect(handler);
            if (timeout)
                GLib.source_remove(timeout);
            reply(ready());
        };
        const check = () => {
            if (ready())
                finish();
        };
        handlers.push([global.display, global.display.connect('notify::focus-window', check)]);
        handlers.push([Main.overview, Main.overview.connect('hidden', check)]);
        handlers.push([global.stage, global.stage.connect('notify::key-focus', check)]);
        timeout = GLib.timeout_add(GLib.PRIORITY_DEFAULT, waitMs, () => {
            timeout = 0;
            finish();
            return GLib.SOURCE_REMOVE;
        });
    }

    HasFocus(id) {
        const focus = global.display.focus_window;
        return focus !== null && String(focus.get_id()) === String(id) && hasFocus(focus);
    }

    ListAsync(params, invocation) {
        const pid = this._callerPid(invocation);
        const list = windows().reverse().map(w => [w.get_id(), w.get_title() || '',
            w.get_wm_class() || w.get_gtk_application_id() || w.get_wm_class_instance() || '',
            this._isCallers(w, pid)]);
        invocation.return_value(new GLib.Variant('(a(tssb))', [list]));
    }

    OwnWindowFocusedAsync(params, invocation) {
        const pid = this._callerPid(invocation);
        invocation.return_value(new GLib.Variant('(b)', [this._isCallers(global.display.focus_window, pid)]));
    }

    KeyAsync([id, keyval, pressed], invocation) {
        const reply = result => invocation.return_value(new GLib.Variant('(u)', [result]));
        if (!pressed) {
            const sent = KEYPAD.get(keyval) ?? keyval;
            if (this._keyboard)
                this._keyboard.notify_keyval(GLib.get_monotonic_time(), sent, Clutter.KeyState.RELEASED);
            this._noteReleased(invocation.get_sender(), sent);
            reply(KeyResult.DELIVERED);
            return;
        }
        this._pressInto(invocation.get_sender(), id, keyval, id === 0 ? this._callerPid(invocation) : 0, false, 0,
            reply);
    }

    PressAsync([id, keyval, tap, notAfterUs], invocation) {
        const reply = result => invocation.return_value(new GLib.Variant('(u)', [result]));
        this._pressInto(invocation.get_sender(), id, keyval, id === 0 ? this._callerPid(invocation) : 0, tap,
            notAfterUs, reply);
    }

    // A window has just been made and not shown yet: it may take the focus
    // as it maps. Windows that never show (or take long) count for
    // MAPPING_WAIT_MS at most.
    _windowMapping() {
        const now = GLib.get_monotonic_time();
        for (const [w, since] of this._mapping) {
            if (now - since > MAPPING_WAIT_MS * 1000)
                this._mapping.delete(w);
        }
        return this._mapping.size > 0;
    }

    _watchMapping() {
        this._mapping = new Map();  // window -> when it was made
        this._mappingDone = [];     // presses waiting for the mapping to end
        const done = w => {
            if (!this._mapping.delete(w))
                return;
            if (!this._windowMapping()) {
                for (const go of this._mappingDone.splice(0))
                    go();
            }
        };
        this._createdHandler = global.display.connect('window-created', (display, w) => {
            if (w.is_skip_taskbar() || w.is_override_redirect())
                return;
            this._mapping.set(w, GLib.get_monotonic_time());
            w.connect('shown', () => done(w));
            w.connect('unmanaged', () => done(w));
        });
    }

    // A press for `sender` into window `id` while it has the focus; id 0: into
    // the focused window unless it is the caller's (process id `pid`); tap:
    // its release goes at once after it. Handled after notAfterUs (0: no
    // limit): nothing is pressed. While a window is being mapped the press
    // waits (at most MAPPING_WAIT_MS) and the focus is checked after: the
    // check and the press are one step. reply(result).
    _pressInto(sender, id, keyval, pid, tap, notAfterUs, reply) {
        if (!this._keyboard) {
            reply(KeyResult.UNCONFIRMED);
            return;
        }
        if (tooLate(notAfterUs)) {
            reply(KeyResult.TOO_LATE);
            return;
        }
        if (this._windowMapping()) {
            let timeout = 0;
            const go = () => {
                if (timeout)
                    GLib.source_remove(timeout);
                timeout = 0;
                this._pressInto(sender, id, keyval, pid, tap, notAfterUs, reply);
            };
            this._mappingDone.push(go);
            timeout = GLib.timeout_add(GLib.PRIORITY_DEFAULT, MAPPING_WAIT_MS, () => {
                timeout = 0;
                const waiting = this._mappingDone.indexOf(go);
                if (waiting >= 0)
                    this._mappingDone.splice(waiting, 1);
                this._mapping.clear();
                go();
                return GLib.SOURCE_REMOVE;
            });
            return;
        }
        const keypad = KEYPAD.get(keyval);
        if (keypad !== undefined) {
            if (!this._seat.get_keymap().get_num_lock_state()) {
                reply(KeyResult.NEEDS_NUM_LOCK);
                return;
            }
            keyval = keypad;
        }
        if (id !== 0) {
            if (this.HasFocus(id))
                this._press(sender, keyval, tap, global.display.focus_window, reply);
            else
                reply(KeyResult.NOT_FOCUSED);
            return;
        }
        const focus = global.display.focus_window;
        const keyFocus = global.stage.get_key_focus();
        if ((keyFocus !== null && keyFocus !== global.stage) || this._isCallers(focus, pid))
            reply(KeyResult.NOT_FOCUSED);
        else
            this._press(sender, keyval, tap, focus, reply);
    }

    // Presses the key and answers once the focused window has it: Mutter sets
    // the window's user time from each key press as it hands the press to the
    // client. An idle of low priority after that lets the hand-off finish
    // before the next activation (_unsettle). Nothing else is sent to find
    // this out.
    _press(sender, keyval, tap, focus, reply) {
        let time = GLib.get_monotonic_time();
        if (focus) {
            // The window's user time may be this very millisecond already
            // (its activation a moment ago, in the same call): the press then
            // carries a later one, so that only the press itself can bring
            // the user time to it.
            const ahead = (focus.get_user_time() - Math.floor(time / 1000)) >>> 0;
            if (ahead < 2)
                time += (ahead + 1) * 1000;
        }
        const pressMs = Math.floor(time / 1000) % 0x100000000;
        this._keyboard.notify_keyval(time, keyval, Clutter.KeyState.PRESSED);
        if (tap)
            this._keyboard.notify_keyval(time, keyval, Clutter.KeyState.RELEASED);
        else
            this._notePressed(sender, keyval);
        if (!focus) {
            reply(KeyResult.UNCONFIRMED);
            return;
        }
        let handler = 0, timeout = 0;
        const finish = result => {
            if (!this._waits.delete(finish))
                return;
            if (handler)
                focus.disconnect(handler);
            if (timeout)
                GLib.source_remove(timeout);
            reply(result);
        };
        const check = () => {
            if (!notBefore(focus.get_user_time(), pressMs))
                return;
            this._unsettle();
            finish(KeyResult.DELIVERED);
        };
        this._waits.add(finish);
        handler = focus.connect('notify::user-time', check);
        timeout = GLib.timeout_add(GLib.PRIORITY_DEFAULT, CONFIRM_MS, () => {
            timeout = 0;
            finish(KeyResult.UNCONFIRMED);
            return GLib.SOURCE_REMOVE;
        });
        check();
    }

    _isCallers(w, pid) {
        if (!w)
            return false;
        return (pid > 0 && w.get_pid() === pid) || w.get_gtk_application_id() === OWN_APP_ID ||
            w.get_wm_class() === OWN_APP_ID;
    }

    // The caller's process id (0 when the bus does not say), asked of the bus
    // once per connection. Asked and answered before anything else of the
    // caller's is handled: a release must never overtake its press.
    _callerPid(invocation) {
        const sender = invocation.get_sender();
        const known = this._callerPids.get(sender);
        if (known !== undefined)
            return known;
        let pid = 0;
        try {
            [pid] = invocation.get_connection().call_sync('org.freedesktop.DBus', '/org/freedesktop/DBus',
                'org.freedesktop.DBus', 'GetConnectionUnixProcessID', new GLib.Variant('(s)', [sender]),
                new GLib.VariantType('(u)'), Gio.DBusCallFlags.NONE, 500, null).deep_unpack();
        } catch (e) {
            logError(e, 'Kelvaro window finder: no process id for the caller');
        }
        if (this._callerPids.size > 64) {
            for (const name of [...this._callerPids.keys()]) {
                if (!this._held.has(name))
                    this._callerPids.delete(name);
            }
        }
        this._callerPids.set(sender, pid);
        return pid;
    }
}

// Owns the bus name while enabled.
class WindowFinderService {
    enable() {
        this._finder = new WindowFinder();
        this._service = Gio.DBusExportedObject.wrapJSObject(IFACE, this._finder);
        this._service.export(Gio.DBus.session, OBJECT_PATH);
        this._owner = Gio.bus_own_name(Gio.BusType.SESSION, BUS_NAME, Gio.BusNameOwnerFlags.NONE,
            null, null, null);
    }

    disable() {
        if (this._owner)
            Gio.bus_unown_name(this._owner);
        if (this._service)
            this._service.unexport();
        if (this._finder)
            this._finder.destroy();
        this._owner = 0;
        this._service = null;
        this._finder = null;
    }
}
