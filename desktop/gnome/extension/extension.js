/* Kelvaro window finder: a D-Bus service on the session bus, for Kelvaro's
 * GNOME desktop. Only programs of the same user's session can reach the
 * session bus, and so this service.
 *
 * org.kelvaro.WindowFinder1 at /org/kelvaro/WindowFinder:
 *   Find(s wmClass, s title) -> (t window)   0 when no window matches; an empty
 *                                            string matches anything
 *   Activate(t window, u waitMs) -> (b focused)
 *                                            leaves the overview, activates the
 *                                            window and answers once it has the
 *                                            focus and the overview is gone, or
 *                                            after waitMs without that
 *   HasFocus(t window) -> (b focused)
 * Window ids are Mutter's (MetaWindow.get_id()), never given twice.
 */
'use strict';

const { Gio, GLib } = imports.gi;
const Main = imports.ui.main;

const BUS_NAME = 'org.kelvaro.WindowFinder1';
const OBJECT_PATH = '/org/kelvaro/WindowFinder';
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
      <arg type="b" direction="out" name="focused"/>
    </method>
    <method name="HasFocus">
      <arg type="t" direction="in" name="window"/>
      <arg type="b" direction="out" name="focused"/>
    </method>
  </interface>
</node>`;

function windows() {
    return global.get_window_actors()
        .map(actor => actor.get_meta_window())
        .filter(w => w && !w.is_skip_taskbar());
}

function windowById(id) {
    return windows().find(w => String(w.get_id()) === String(id)) || null;
}

function hasFocus(w) {
    return global.display.focus_window === w && !Main.overview.visible && !Main.overview.animationInProgress;
}

function classMatches(w, wmClass) {
    return w.get_wm_class() === wmClass || w.get_wm_class_instance() === wmClass ||
        w.get_gtk_application_id() === wmClass;
}

class WindowFinder {
    Find(wmClass, title) {
        // The focused window first, then the top-most.
        const list = windows().reverse();
        const focus = global.display.focus_window;
        list.sort((a, b) => (b === focus) - (a === focus));
        for (const w of list) {
            if (title !== '' && w.get_title() !== title)
                continue;
            if (wmClass !== '' && !classMatches(w, wmClass))
                continue;
            return w.get_id();
        }
        return 0;
    }

    ActivateAsync([id, waitMs], invocation) {
        const reply = focused => invocation.return_value(new GLib.Variant('(b)', [focused]));
        const w = windowById(id);
        if (!w) {
            reply(false);
            return;
        }
        // Keys already sent to the window that has the focus now are
        // delivered first: the activation waits until the events queued
        // before it are handled.
        GLib.idle_add(GLib.PRIORITY_LOW, () => {
            this._activate(w, waitMs, reply);
            return GLib.SOURCE_REMOVE;
        });
    }

    _activate(w, waitMs, reply) {
        // Keys reach the window only once the overview is gone (its search
        // field takes them while it shows or slides away).
        const ready = () => hasFocus(w);
        if (Main.overview.visible)
            Main.overview.hide();
        w.activate(global.get_current_time());
        if (ready() || waitMs === 0) {
            reply(ready());
            return;
        }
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
        timeout = GLib.timeout_add(GLib.PRIORITY_DEFAULT, waitMs, () => {
            timeout = 0;
            finish();
            return GLib.SOURCE_REMOVE;
        });
    }

    HasFocus(id) {
        const w = windowById(id);
        return w !== null && hasFocus(w);
    }
}

class Extension {
    enable() {
        this._service = Gio.DBusExportedObject.wrapJSObject(IFACE, new WindowFinder());
        this._service.export(Gio.DBus.session, OBJECT_PATH);
        this._owner = Gio.bus_own_name(Gio.BusType.SESSION, BUS_NAME, Gio.BusNameOwnerFlags.NONE,
            null, null, null);
    }

    disable() {
        if (this._owner)
            Gio.bus_unown_name(this._owner);
        if (this._service)
            this._service.unexport();
        this._owner = 0;
        this._service = null;
    }
}

function init() {
    return new Extension();
}
