#!/usr/bin/env bash
# Builds the Windows installer Kelvaro-VERSION-setup.exe (NSIS): kelvaro.exe,
# kelvaro-keys.exe, the Qt and MinGW runtime DLLs, the help page, a Start-menu
# entry, the .keys file type and an uninstaller.
#
#   ./scripts/package-windows.sh      the installer lands in this folder
#
# WINDOWS_BUILD_DIR (default build/windows) and PACKAGE_OUT_DIR (default the
# source folder) change where it builds and writes.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
[ "${KELVARO_SKIP_BUILD:-0}" = 1 ] || "$top/scripts/windows.sh" >/dev/null
qt="$("$top/scripts/windows-qt.sh" | tail -n 1)"
build="${WINDOWS_BUILD_DIR:-$top/build/windows}"
out="${PACKAGE_OUT_DIR:-$top}"
version="$(sed -n 's/^project(Kelvaro VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")"

stage="$build/installer-stage"
rm -rf "$stage"
mkdir -p "$stage/platforms" "$stage/styles"
cp "$build/ui/kelvaro.exe" "$build/tools/kelvaro-keys.exe" "$build/ui/virtual_keys.htm" "$stage/"
cp "$qt/bin/Qt6Core.dll" "$qt/bin/Qt6Gui.dll" "$qt/bin/Qt6Widgets.dll" "$stage/"
cp "$qt/plugins/platforms/qwindows.dll" "$stage/platforms/"
if [ -f "$qt/plugins/styles/qwindowsvistastyle.dll" ]; then cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$stage/styles/"; fi
runtime="$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")"
cp "$runtime/libstdc++-6.dll" "$runtime/libgcc_s_seh-1.dll" /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll "$stage/"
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

installer="$out/Kelvaro-$version-setup.exe"
makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DOUTFILE="$installer" "$top/packaging/windows/kelvaro.nsi"
echo "$installer"
