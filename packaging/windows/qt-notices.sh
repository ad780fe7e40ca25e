#!/usr/bin/env bash
# Writes the notices of the code of other projects inside the Qt libraries the
# Windows installer ships (Qt6Core, Qt6Gui, Qt6Widgets, Qt6Network and the
# platform and style plugins, built by scripts/windows-qt.sh), each with its
# licence text from Qt's source:
#
#   packaging/windows/qt-notices.sh QTBASE_SOURCE > packaging/windows/qt-third-party-notices.txt
#
# Run it again when the Qt version or the features of that build change. The
# list follows Qt's qt_attribution.json files, less what this build leaves
# out (xcb, Vulkan, OpenGL, FreeType, JPEG, the Android and macOS parts) and
# what only other processors use (pixman: ARM NEON).
set -euo pipefail
src="$1"
[ -f "$src/src/corelib/global/qglobal.h" ] || { echo "usage: $0 QTBASE_SOURCE" >&2; exit 2; }

entry() {  # title, where Qt uses it, licence, then files whose text follows
  local title="$1" use="$2" licence="$3"
  shift 3
  printf '%s\n' "------------------------------------------------------------------------------"
  printf '%s\n%s\nLicence: %s\n\n' "$title" "$use" "$licence"
  local file
  for file in "$@"; do
    case "$file" in
      text:*) printf '%s\n' "${file#text:}" ;;
      *) cat "$src/$file" ;;
    esac
    printf '\n'
  done
}

cat <<'HEAD'
Code of other projects inside the Qt libraries Kelvaro ships
=============================================================

The Qt libraries (Qt 6.4.2, qtbase) contain the code below, each part under
its own licence, as Qt's source records it (qt_attribution.json).

HEAD
entry "BLAKE2 (reference implementation)" "Qt Core (QCryptographicHash)." "CC0-1.0 (or Apache-2.0)" \
  "text:Copyright 2012, Samuel Neves <sneves@dei.uc.pt>. Dedicated to the public domain under CC0 1.0 Universal."
entry "Efficient Binary-Decimal and Decimal-Binary Conversion Routines for IEEE Doubles" "Qt Core." "BSD-3-Clause" \
  src/3rdparty/double-conversion/LICENSE
entry "Easing Equations by Robert Penner" "Qt Core (QEasingCurve)." "BSD-3-Clause" src/3rdparty/easing/LICENSE
entry "MD4" "Qt Core (QCryptographicHash)." "Public domain" \
  "text:Written by Alexander Peslyak - better known as Solar Designer <solar@openwall.com> - in 2001, and placed in the public domain. There's absolutely no warranty."
entry "MD5" "Qt Core (QCryptographicHash)." "Public domain" \
  "text:Written by Colin Plumb in 1993, no copyright is claimed. Ian Jackson <ian@chiark.greenend.org.uk>."
entry "PCRE2" "Qt Core (QRegularExpression)." "BSD-3-Clause" src/3rdparty/pcre2/LICENCE
entry "PCRE2 - Stack-less Just-In-Time Compiler" "Qt Core (QRegularExpression)." "BSD-2-Clause" \
  src/3rdparty/pcre2/LICENCE-SLJIT
entry "Secure Hash Algorithms SHA-384 and SHA-512" "Qt Core (QCryptographicHash, QMessageAuthenticationCode)." \
  "BSD-3-Clause" src/3rdparty/rfc6234/LICENSE
entry "Secure Hash Algorithm SHA-1" "Qt Core (QCryptographicHash)." "Public domain" \
  "text:Copyright (C) Dominik Reichl <dominik.reichl@t-online.de>; Copyright (C) 2016 The Qt Company Ltd. Public domain."
entry "Secure Hash Algorithm SHA-3 - Keccak" "Qt Core (QCryptographicHash)." "CC0-1.0" \
  "text:Guido Bertoni, Joan Daemen, Michaël Peeters and Gilles Van Assche. Dedicated to the public domain under CC0 1.0 Universal."
entry "Secure Hash Algorithm SHA-3 - brg_endian" "Qt Core (QCryptographicHash)." "BSD-2-Clause" \
  src/3rdparty/sha3/BRG_ENDIAN_LICENSE
entry "TinyCBOR" "Qt Core (QCborStreamReader, QCborStreamWriter)." "MIT" src/3rdparty/tinycbor/LICENSE
entry "Data Compression Library (zlib)" "Qt Core." "Zlib" src/3rdparty/zlib/LICENSE
entry "Unicode Character Database (UCD) and Common Locale Data Repository (CLDR)" \
  "Qt Core (characters, QLocale, QTimeZone)." "Unicode-DFS-2016" src/corelib/text/UNICODE_LICENSE.txt
entry "HarfBuzz-NG" "Qt GUI (text shaping)." "MIT" src/3rdparty/harfbuzz-ng/COPYING
entry "sRGB color profile icc file" "Qt GUI (PDF/A files written by QPdfWriter)." "ICC License" src/3rdparty/icc/LICENSE.txt
entry "LibPNG" "Qt GUI (PNG images)." "Libpng AND libpng-2.0" src/3rdparty/libpng/LICENSE
entry "MD4C" "Qt GUI (QTextDocument's Markdown reader)." "MIT" src/3rdparty/md4c/LICENSE.md
entry "Anti-aliasing rasterizer from FreeType 2" "Qt GUI (painting). Portions of this software are copyright (C) 2000-2016 The FreeType Project (www.freetype.org). All rights reserved." \
  "FTL (chosen from FTL or GPL-2.0)" src/3rdparty/freetype/docs/FTL.TXT
entry "Smooth Scaling Algorithm" "Qt GUI (QImage::transformed())." "BSD-2-Clause AND Imlib2" \
  src/gui/painting/QIMAGETRANSFORM_LICENSE.txt
entry "X Server helper" "Qt GUI (QRegion)." "X11 AND HPND" src/gui/painting/XCONSORTIUM_LICENSE.txt
entry "Adobe Glyph List For New Fonts" "Qt GUI (the PDF writer)." "BSD-3-Clause" src/gui/text/AGLFN_LICENSE.txt
entry "libpsl - C library to handle the Public Suffix List" "Qt Network (cookies)." "BSD-3-Clause" \
  src/3rdparty/libpsl/src/LICENSE.chromium
entry "The Public Suffix List" "Qt Network (cookies). The licence's full text is licenses\\MPL-2.0.txt; the list's source form is in Qt's source (see the source offer above)." \
  "MPL-2.0" "text:The list was originally provided by Jo Hermans <jo.hermans@gmail.com>. It is now maintained on github (https://github.com/publicsuffix/list)."
