; The Windows installer: Kelvaro, kelvaro-keys, the Qt and MinGW runtime DLLs,
; the help page, a Start-menu entry, the .keys file type and an uninstaller.
; Built by scripts/package-windows.sh, which passes
;   /DVERSION=1.2.0 /DSTAGE=<folder with the files> /DOUTFILE=<installer path>
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma

!include "x64.nsh"

Name "Kelvaro ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Kelvaro"
InstallDirRegKey HKLM "Software\Kelvaro" "InstallDir"
RequestExecutionLevel admin
ShowInstDetails show

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kelvaro"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  SetRegView 64
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "Kelvaro"
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File /r "${STAGE}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The Start-menu entry starts Kelvaro in its folder, where F1 finds the help page.
  CreateDirectory "$SMPROGRAMS\Kelvaro"
  SetOutPath "$INSTDIR"
  CreateShortCut "$SMPROGRAMS\Kelvaro\Kelvaro.lnk" "$INSTDIR\kelvaro.exe"
  CreateShortCut "$SMPROGRAMS\Kelvaro\Uninstall Kelvaro.lnk" "$INSTDIR\uninstall.exe"

  ; Project files open with Kelvaro.
  WriteRegStr HKLM "Software\Classes\.keys" "" "Kelvaro.Project"
  WriteRegStr HKLM "Software\Classes\Kelvaro.Project" "" "Kelvaro project"
  WriteRegStr HKLM "Software\Classes\Kelvaro.Project\DefaultIcon" "" "$INSTDIR\kelvaro.exe,0"
  WriteRegStr HKLM "Software\Classes\Kelvaro.Project\shell\open\command" "" '"$INSTDIR\kelvaro.exe" "%1"'

  WriteRegStr HKLM "Software\Kelvaro" "InstallDir" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Kelvaro"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Kelvaro"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  Delete "$SMPROGRAMS\Kelvaro\Kelvaro.lnk"
  Delete "$SMPROGRAMS\Kelvaro\Uninstall Kelvaro.lnk"
  RMDir "$SMPROGRAMS\Kelvaro"
  ReadRegStr $0 HKLM "Software\Classes\.keys" ""
  StrCmp $0 "Kelvaro.Project" 0 +2
    DeleteRegKey HKLM "Software\Classes\.keys"
  DeleteRegKey HKLM "Software\Classes\Kelvaro.Project"
  DeleteRegKey HKLM "Software\Kelvaro"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  RMDir /r "$INSTDIR\platforms"
  RMDir /r "$INSTDIR\styles"
  RMDir /r "$INSTDIR\imageformats"
  Delete "$INSTDIR\*.dll"
  Delete "$INSTDIR\kelvaro.exe"
  Delete "$INSTDIR\kelvaro-keys.exe"
  Delete "$INSTDIR\virtual_keys.htm"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
SectionEnd
