// SPDX-License-Identifier: GPL-3.0-or-later
/* The floor of GNOME Shell's key path, for bench/gnome_floor_bench.cpp only
 * (never installed with Kelvaro): each method does the one thing it names and
 * answers at once, with no focus check and no wait for delivery, so a client
 * timing it sees the cost of a D-Bus call into the Shell's JavaScript and of
 * the Shell's own input path. GNOME Shell 43 and 44 form (the Shell here).
 *
 * org.kelvaro.BenchFloor1 at /org/kelvaro/BenchFloor:
 *   Ping()                              nothing
 *   Tap(u keyval)                       press and release on a virtual keyboard
 *   Activate(t window)                  Main.activateWindow, nothing waited for
 *   TapCode(u evdevCode)                as Tap, by the key's evdev code (no keymap lookup)
 *   ActivateTap(t window, u keyval)     both, in one call
 */
'use strict';

const { Clutter, Gio, GLib } = imports.gi;
const Main = imports.ui.main;

const IFACE = `
<node>
  <interface name="org.kelvaro.BenchFloor1">
    <method name="Ping"/>
    <method name="Tap">
      <arg type="u" direction="in" name="keyval"/>
    </method>
    <method name="TapCode">
      <arg type="u" direction="in" name="evdevCode"/>
    </method>
    <method name="Activate">
      <arg type="t" direction="in" name="window"/>
    </method>
    <method name="ActivateTap">
      <arg type="t" direction="in" name="window"/>
      <arg type="u" direction="in" name="keyval"/>
    </method>
  </interface>
</node>`;

class Floor {
    constructor() {
        const seat = Clutter.get_default_backend().get_default_seat();
        this._keyboard = seat.create_virtual_device(Clutter.InputDeviceType.KEYBOARD_DEVICE);
    }

    Ping() {
    }

    Tap(keyval) {
        const time = GLib.get_monotonic_time();
        this._keyboard.notify_keyval(time, keyval, Clutter.KeyState.PRESSED);
        this._keyboard.notify_keyval(time, keyval, Clutter.KeyState.RELEASED);
    }

    TapCode(code) {
        const time = GLib.get_monotonic_time();
        this._keyboard.notify_key(time, code, Clutter.KeyState.PRESSED);
        this._keyboard.notify_key(time, code, Clutter.KeyState.RELEASED);
    }

    Activate(id) {
        const actor = global.get_window_actors().find(a => String(a.get_meta_window().get_id()) === String(id));
        if (actor)
            Main.activateWindow(actor.get_meta_window(), global.get_current_time());
    }

    ActivateTap(id, keyval) {
        this.Activate(id);
        this.Tap(keyval);
    }
}

class FloorService {
    enable() {
        this._service = Gio.DBusExportedObject.wrapJSObject(IFACE, new Floor());
        this._service.export(Gio.DBus.session, '/org/kelvaro/BenchFloor');
        this._owner = Gio.bus_own_name(Gio.BusType.SESSION, 'org.kelvaro.BenchFloor1', Gio.BusNameOwnerFlags.NONE,
            null, null, null);
    }

    disable() {
        Gio.bus_unown_name(this._owner);
        this._service.unexport();
        this._service = null;
    }
}

function init() {
    return new FloorService();
}
