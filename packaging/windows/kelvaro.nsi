; The Windows installer: Kelvaro, kelvaro-keys, the Qt and MinGW runtime DLLs,
; the help page and the licences, for the user who runs it (no administrator
; needed) or for all users, with a Start-menu entry, an optional desktop
; shortcut, the .keys file type and an uninstaller.
;
; Built by scripts/package-windows.sh, which passes
;   /DVERSION=1.2.0 /DSTAGE=<folder with the files> /DFILELIST=<its Delete lines>
;   /DICON=<kelvaro.ico> /DOUTFILE=<installer path>
;
; Command line (all optional):
;   /S                silent: no pages, the choices below or their defaults
;   /D=C:\Folder      the installation folder (last, unquoted, may hold blanks)
;   /CurrentUser      for the user who runs it (the default)
;   /AllUsers         for everyone on this PC (needs an administrator)
;   /DesktopShortcut  also a desktop shortcut (off by default)
;   /NoFileType       leave the .keys file type as it is
; The uninstaller takes /S, and /RemoveSettings to take the user's own
; settings and trigger log away too (kept unless asked).
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true
ManifestSupportedOS all

!define PRODUCT "Kelvaro"
!define PUBLISHER "Kelvaro Developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kelvaro"
!define PROGID "Kelvaro.Project"
; Where Kelvaro itself keeps its settings (QSettings "kelvaro", "kelvaro") and its trigger log.
!define SETTINGS_KEY "Software\kelvaro"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

; The installer's own version information, as the programs carry it.
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} ${VERSION} Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (C) 2026 ${PUBLISHER}. GNU GPL, version 3 or later."

; For the user who runs it unless an administrator chooses all users:
; %LOCALAPPDATA%\Programs\Kelvaro and HKCU, or Program Files and HKLM.
!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_DEFAULT_CURRENTUSER
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_USE_PROGRAMFILES64
!define MULTIUSER_INSTALLMODE_INSTDIR "${PRODUCT}"
; An earlier installation is found (and its mode and folder kept) by its uninstall entry.
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "InstallLocation"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_VALUENAME "InstallLocation"
!define MULTIUSER_INSTALLMODEPAGE_SHOWUSERNAME
!include MultiUser.nsh
!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh
!include Sections.nsh
!include x64.nsh

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_UNABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC

!define MUI_WELCOMEPAGE_TITLE "Welcome to Kelvaro ${VERSION}"
!define MUI_WELCOMEPAGE_TEXT "Kelvaro turns DMX512 lighting signals into keystrokes: each time a channel you choose rises, it brings the window you chose to the front and types the keys you stored.$\r$\n$\r$\nThis installs Kelvaro ${VERSION} for you alone (no administrator needed) or, for an administrator, for everyone on this PC. An older Kelvaro is replaced; your settings stay.$\r$\n$\r$\n$_CLICK"
!insertmacro MUI_PAGE_WELCOME
!define MUI_LICENSEPAGE_TEXT_TOP "Kelvaro is free software under the GNU General Public License, version 3 or later."
!define MUI_LICENSEPAGE_TEXT_BOTTOM "The licence lets you use Kelvaro for any purpose, study and change it, and pass it on; it asks nothing of you to run it. The licences of the parts Kelvaro ships (Qt, the GCC runtime) are in its folder. Click Next to go on."
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\kelvaro.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start Kelvaro"
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

; An earlier Kelvaro in this mode is taken away first, by its own uninstaller
; run in its place (it keeps the user's settings), so no file of an older
; version stays behind.
Function RemoveEarlierVersion
  ReadRegStr $R0 SHCTX "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $R0 == ""
  ${OrIfNot} ${FileExists} "$R0\uninstall.exe"
    Return
  ${EndIf}
  DetailPrint "Taking away the Kelvaro in $R0"
  ExecWait '"$R0\uninstall.exe" /S /$MultiUser.InstallMode _?=$R0' $R1
  Delete "$R0\uninstall.exe"
  RMDir "$R0"
FunctionEnd

Section "Kelvaro (required)" SecProgram
  SectionIn RO
  Call RemoveEarlierVersion
  SetOutPath "$INSTDIR"
  File /r "${STAGE}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The uninstall entry of "Apps and features" (Programs and Features).
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kelvaro.exe,0"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S /$MultiUser.InstallMode'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

Section "Start-menu entry" SecStartMenu
  ; Started in its own folder, where F1 finds the help page.
  SetOutPath "$INSTDIR"
  CreateShortCut "$SMPROGRAMS\Kelvaro.lnk" "$INSTDIR\kelvaro.exe" "" "$INSTDIR\kelvaro.exe" 0 SW_SHOWNORMAL "" \
    "Turns DMX512 lighting signals into keystrokes"
SectionEnd

Section /o "Desktop shortcut" SecDesktop
  SetOutPath "$INSTDIR"
  CreateShortCut "$DESKTOP\Kelvaro.lnk" "$INSTDIR\kelvaro.exe" "" "$INSTDIR\kelvaro.exe" 0 SW_SHOWNORMAL "" \
    "Turns DMX512 lighting signals into keystrokes"
SectionEnd

Section "Open .keys projects with Kelvaro" SecFileType
  WriteRegStr SHCTX "Software\Classes\.keys" "" "${PROGID}"
  WriteRegStr SHCTX "Software\Classes\.keys\OpenWithProgids" "${PROGID}" ""
  WriteRegStr SHCTX "Software\Classes\${PROGID}" "" "Kelvaro project"
  WriteRegStr SHCTX "Software\Classes\${PROGID}\DefaultIcon" "" "$INSTDIR\kelvaro.exe,0"
  WriteRegStr SHCTX "Software\Classes\${PROGID}\shell\open\command" "" '"$INSTDIR\kelvaro.exe" "%1"'
  ; Explorer shows the new type and icon at once.
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd

Section "un.Kelvaro (required)" SecUnProgram
  SectionIn RO
  Delete "$SMPROGRAMS\Kelvaro.lnk"
  Delete "$DESKTOP\Kelvaro.lnk"
  ; Versions before 1.2 made a folder in the Start menu.
  Delete "$SMPROGRAMS\Kelvaro\Kelvaro.lnk"
  Delete "$SMPROGRAMS\Kelvaro\Uninstall Kelvaro.lnk"
  RMDir "$SMPROGRAMS\Kelvaro"

  ReadRegStr $0 SHCTX "Software\Classes\.keys" ""
  ${If} $0 == "${PROGID}"
    DeleteRegValue SHCTX "Software\Classes\.keys" ""
  ${EndIf}
  DeleteRegValue SHCTX "Software\Classes\.keys\OpenWithProgids" "${PROGID}"
  DeleteRegKey /IfEmpty SHCTX "Software\Classes\.keys\OpenWithProgids"
  DeleteRegKey /IfEmpty SHCTX "Software\Classes\.keys"
  DeleteRegKey SHCTX "Software\Classes\${PROGID}"
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"

  ; Exactly what the installer put there (the stage's list), then the folder if empty.
  !include "${FILELIST}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"

  ; The locks of the one-copy rule that a Kelvaro ended abruptly left behind
  ; (a running one keeps its own open); the folder goes when nothing else is in it.
  SetShellVarContext current
  RMDir /r "$LOCALAPPDATA\Kelvaro\copies"
  RMDir "$LOCALAPPDATA\Kelvaro"
SectionEnd

Section /o "un.Your settings and trigger log" SecUnSettings
  ; Kelvaro's own data of the user who uninstalls: recent projects, folders, the trigger log.
  SetShellVarContext current
  DeleteRegKey HKCU "${SETTINGS_KEY}\kelvaro"
  DeleteRegKey /IfEmpty HKCU "${SETTINGS_KEY}"
  RMDir /r "$LOCALAPPDATA\Kelvaro"
SectionEnd

; The sections are known by now: the command line may choose them.
Function .onInit
  SetRegView 64
  !insertmacro MULTIUSER_INIT
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/DesktopShortcut" $R1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecDesktop}
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/NoFileType" $R1
  ${IfNot} ${Errors}
    !insertmacro UnselectSection ${SecFileType}
  ${EndIf}
FunctionEnd

Function un.onInit
  SetRegView 64
  !insertmacro MULTIUSER_UNINIT
  ${un.GetParameters} $R0
  ClearErrors
  ${un.GetOptions} $R0 "/RemoveSettings" $R1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecUnSettings}
  ${EndIf}
FunctionEnd
