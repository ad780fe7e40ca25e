// SPDX-License-Identifier: GPL-3.0-or-later
/* Kelvaro window finder for GNOME Shell 45 and later (extensions as ES
 * modules). The service itself is window_finder.js, put in at build time. */
import Clutter from 'gi://Clutter';
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import * as Main from 'resource:///org/gnome/shell/ui/main.js';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

// window_finder.js

export default class WindowFinderExtension extends Extension {
    enable() {
        this._service = new WindowFinderService();
        this._service.enable();
    }

    disable() {
        this._service.disable();
        this._service = null;
    }
}
