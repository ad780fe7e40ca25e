#!/usr/bin/env bash
# Builds the Windows installer Kelvaro-VERSION-setup.exe (NSIS): kelvaro.exe,
# kelvaro-keys.exe, the Qt and MinGW runtime DLLs, the help page, the
# licences and notices, for the user who runs it or for all users, with a
# Start-menu entry, the .keys file type and an uninstaller.
#
#   ./scripts/package-windows.sh      the installer lands in this folder
#
# WINDOWS_BUILD_DIR (default build/windows) and PACKAGE_OUT_DIR (default the
# source folder) change where it builds and writes; KELVARO_INSTALLER_VERSION
# gives the installer another version number (the tests make an "older" one).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
[ "${KELVARO_SKIP_BUILD:-0}" = 1 ] || "$top/scripts/windows.sh" >/dev/null
qt="$("$top/scripts/windows-qt.sh" | tail -n 1)"
build="${WINDOWS_BUILD_DIR:-$top/build/windows}"
out="${PACKAGE_OUT_DIR:-$top}"
version="$(sed -n 's/^project(Kelvaro VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")"
version="${KELVARO_INSTALLER_VERSION:-$version}"

stage="$build/installer-stage"
rm -rf "$stage"
mkdir -p "$stage/platforms" "$stage/styles" "$stage/licenses"
cp "$build/ui/kelvaro.exe" "$build/ui/kelvaro-guardian.exe" "$build/tools/kelvaro-keys.exe" "$build/ui/virtual_keys.htm" "$stage/"
cp "$qt/plugins/platforms/qwindows.dll" "$stage/platforms/"
if [ -f "$qt/plugins/styles/qwindowsvistastyle.dll" ]; then cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$stage/styles/"; fi
runtime="$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")"
cp "$runtime/libstdc++-6.dll" "$runtime/libgcc_s_seh-1.dll" /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll "$stage/"
# The Qt libraries the programs and plugins import, and the ones those import.
imports() { x86_64-w64-mingw32-objdump -p "$@" | sed -n 's/^\s*DLL Name: //p' | sort -u; }
while true; do
  added=0
  for dll in $(imports "$stage"/*.exe "$stage"/*.dll "$stage"/*/*.dll | grep '^Qt6'); do
    if [ ! -f "$stage/$dll" ] && [ -f "$qt/bin/$dll" ]; then cp "$qt/bin/$dll" "$stage/"; added=1; fi
  done
  [ "$added" = 1 ] || break
done
x86_64-w64-mingw32-strip --strip-unneeded "$stage"/*.exe "$stage"/*.dll "$stage"/*/*.dll

# Every DLL the programs and plugins import that Windows itself does not have must be in the stage.
missing=0
for file in "$stage"/*.exe "$stage"/*.dll "$stage"/*/*.dll; do
  for dll in $(x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/^\s*DLL Name: //p'); do
    case "${dll,,}" in
      qt6*|lib*) [ -f "$stage/$dll" ] || { echo "$(basename "$file") needs $dll, which is not packed" >&2; missing=1; } ;;
    esac
  done
done
[ "$missing" = 0 ]

# The licences, with Windows line ends: Kelvaro's (GPL 3), the notices of what
# the installer ships besides Kelvaro (with those of the code inside Qt,
# written by packaging/windows/qt-notices.sh) and the licence texts they name
# (Debian's copies of the GNU licences and the MPL; the GCC runtime library
# exception and the MinGW-w64 runtime's notices from the packages that ship
# those DLLs).
crlf() { sed 's/\r*$/\r/' "$1" > "$2"; }
crlf "$top/LICENSE" "$stage/LICENSE.txt"
cat "$top/packaging/windows/THIRD-PARTY-NOTICES.txt" "$top/packaging/windows/qt-third-party-notices.txt" \
  > "$build/THIRD-PARTY-NOTICES.txt"
crlf "$build/THIRD-PARTY-NOTICES.txt" "$stage/THIRD-PARTY-NOTICES.txt"
crlf /usr/share/common-licenses/LGPL-3 "$stage/licenses/LGPL-3.txt"
crlf /usr/share/common-licenses/GPL-3 "$stage/licenses/GPL-3.txt"
crlf /usr/share/common-licenses/MPL-2.0 "$stage/licenses/MPL-2.0.txt"
gcc_copyright=/usr/share/doc/gcc-mingw-w64-base/copyright
sed -n '/^GCC RUNTIME LIBRARY EXCEPTION/,/requirements of the license of GCC\./p' "$gcc_copyright" > "$build/gcc-exception.txt"
grep -q "Version 3.1, 31 March 2009" "$build/gcc-exception.txt" \
  || { echo "the GCC runtime library exception is not in $gcc_copyright" >&2; exit 1; }
crlf "$build/gcc-exception.txt" "$stage/licenses/GCC-RUNTIME-LIBRARY-EXCEPTION-3.1.txt"
crlf /usr/share/doc/mingw-w64-common/copyright "$stage/licenses/MinGW-w64-runtime.txt"

# The uninstaller deletes exactly these files and folders (deepest first).
filelist="$build/installer-files.nsh"
{
  (cd "$stage" && find . -type f | sort) | sed 's|^\./||; s|/|\\|g; s|.*|  Delete "$INSTDIR\\&"|'
  (cd "$stage" && find . -mindepth 1 -type d | sort -r) | sed 's|^\./||; s|/|\\|g; s|.*|  RMDir "$INSTDIR\\&"|'
} > "$filelist"

installer="$out/Kelvaro-$version-setup.exe"
makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DFILELIST="$filelist" -DICON="$build/windows/kelvaro.ico" \
  -DOUTFILE="$installer" "$top/packaging/windows/kelvaro.nsi"
echo "$installer"
