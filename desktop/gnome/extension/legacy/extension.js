// SPDX-License-Identifier: GPL-3.0-or-later
/* Kelvaro window finder for GNOME Shell 43 and 44 (extensions as scripts with
 * init()). The service itself is window_finder.js, put in at build time. */
'use strict';

const { Clutter, Gio, GLib } = imports.gi;
const Main = imports.ui.main;

// window_finder.js

function init() {
    return new WindowFinderService();
}
