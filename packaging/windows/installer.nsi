; The Windows installer of MZQ Saved Game Inspector, made by scripts/package-windows with makensis.
; Per user: no administrator rights asked, files under %LOCALAPPDATA%\Programs, keys under
; HKEY_CURRENT_USER only. The uninstaller removes exactly what was installed: the files by name,
; the folders only when they are left empty, and the association only where it is still ours.
;
; Given by the caller: /DVERSION=1.0.0 /DSTAGE=<folder with the files> /DOUTFILE=<setup.exe>

; A 64-bit installer for the 64-bit programs (Unicode).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!define NAME "MZQ Saved Game Inspector"
!define PROGID "MZQ.QuorvaleSavedGame"
!define EXTENSION ".QuorvaleSavedGame"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\MZQSavedGameInspector"
!define CLASSES "Software\Classes"
!define SHCNE_ASSOCCHANGED 0x08000000

Name "${NAME}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${NAME}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
Icon "${ICON}"
UninstallIcon "${ICON}"
BrandingText "${NAME} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${NAME}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${NAME} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "MZQ Saved Game Inspector developers"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Install"
  SetShellVarContext current
  ; The folder of per-user programs is made by the first program installed there; whether it was
  ; this one is noted, so that the uninstaller removes it (when empty) only then.
  StrCpy $1 0
  IfFileExists "$INSTDIR\..\*.*" +2
    StrCpy $1 1
  SetOutPath "$INSTDIR"
  File "${STAGE}\mzqSGI.exe"
  File "${STAGE}\mzqsg.exe"
  File "${STAGE}\README.md"
  File "${STAGE}\HOW-TO-RUN.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateDirectory "$SMPROGRAMS\${NAME}"
  CreateShortCut "$SMPROGRAMS\${NAME}\${NAME}.lnk" "$INSTDIR\mzqSGI.exe" "" "$INSTDIR\mzqSGI.exe" 0
  CreateShortCut "$SMPROGRAMS\${NAME}\Uninstall ${NAME}.lnk" "$INSTDIR\uninstall.exe"

  ; Saved games open in the window; "Edit" opens them in the game editor.
  WriteRegStr HKCU "${CLASSES}\${PROGID}" "" "Quorvale Saved Game"
  WriteRegStr HKCU "${CLASSES}\${PROGID}\DefaultIcon" "" '"$INSTDIR\mzqSGI.exe",0'
  WriteRegStr HKCU "${CLASSES}\${PROGID}\shell" "" "open"
  WriteRegStr HKCU "${CLASSES}\${PROGID}\shell\open\command" "" '"$INSTDIR\mzqSGI.exe" "%1"'
  WriteRegStr HKCU "${CLASSES}\${PROGID}\shell\edit" "" "Edit"
  WriteRegStr HKCU "${CLASSES}\${PROGID}\shell\edit\command" "" '"$INSTDIR\mzqSGI.exe" --edit "%1"'
  WriteRegStr HKCU "${CLASSES}\${EXTENSION}\OpenWithProgids" "${PROGID}" ""
  ; The extension's default program is taken only when no other program holds it.
  ReadRegStr $0 HKCU "${CLASSES}\${EXTENSION}" ""
  StrCmp $0 "" 0 +2
    WriteRegStr HKCU "${CLASSES}\${EXTENSION}" "" "${PROGID}"
  WriteRegStr HKCU "${CLASSES}\Applications\mzqSGI.exe\shell\open\command" "" '"$INSTDIR\mzqSGI.exe" "%1"'
  WriteRegStr HKCU "${CLASSES}\Applications\mzqSGI.exe\SupportedTypes" "${EXTENSION}" ""

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\mzqSGI.exe",0'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ReadRegDWORD $0 HKCU "${UNINSTALL_KEY}" "MadeParentFolder"
  IntOp $1 $1 | $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "MadeParentFolder" $1

  System::Call 'shell32::SHChangeNotify(i ${SHCNE_ASSOCCHANGED}, i 0, p 0, p 0)'
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Delete "$INSTDIR\mzqSGI.exe"
  Delete "$INSTDIR\mzqsg.exe"
  Delete "$INSTDIR\README.md"
  Delete "$INSTDIR\HOW-TO-RUN.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ReadRegDWORD $0 HKCU "${UNINSTALL_KEY}" "MadeParentFolder"
  IntCmp $0 1 0 +2 +2
    RMDir "$INSTDIR\.."

  Delete "$SMPROGRAMS\${NAME}\${NAME}.lnk"
  Delete "$SMPROGRAMS\${NAME}\Uninstall ${NAME}.lnk"
  RMDir "$SMPROGRAMS\${NAME}"

  DeleteRegKey HKCU "${CLASSES}\${PROGID}"
  DeleteRegValue HKCU "${CLASSES}\${EXTENSION}\OpenWithProgids" "${PROGID}"
  DeleteRegKey /ifempty HKCU "${CLASSES}\${EXTENSION}\OpenWithProgids"
  ReadRegStr $0 HKCU "${CLASSES}\${EXTENSION}" ""
  StrCmp $0 "${PROGID}" 0 +2
    DeleteRegValue HKCU "${CLASSES}\${EXTENSION}" ""
  DeleteRegKey /ifempty HKCU "${CLASSES}\${EXTENSION}"
  DeleteRegKey HKCU "${CLASSES}\Applications\mzqSGI.exe"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"

  System::Call 'shell32::SHChangeNotify(i ${SHCNE_ASSOCCHANGED}, i 0, p 0, p 0)'
SectionEnd
