; The Windows installer: the files of the zip, a Start-menu entry for the
; window, an uninstaller registered under Apps and features, and on request
; quillmoor.exe on the PATH. tools/win/build.sh builds it:
;
;   makensis -DVERSION=X.Y.Z -DSTAGE=DIR -DICON=FILE -DOUTFILE=FILE installer.nsi
;
; STAGE holds the zip's files (the programs, README.txt, LICENSE.txt,
; samples\). Per user without administrator rights by default, into the
; user's own programs folder; for all users, in Program Files, when an
; administrator asks on the mode page or with /AllUsers. /S installs
; silently; /AddToPath ticks the PATH section; /CurrentUser and /AllUsers
; choose the mode without the page.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true

!define NAME "Quillmoor Converter"
!define PUBLISHER "The Quillmoor Converter developers"
; Under HKCU for a per-user install, HKLM for all users (SHCTX).
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\QuillmoorConverter"
!define USER_ENVIRONMENT "Environment"
!define MACHINE_ENVIRONMENT "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"

!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_INSTALLMODE_DEFAULT_CURRENTUSER
!define MULTIUSER_INSTALLMODE_INSTDIR "${NAME}"
!define MULTIUSER_USE_PROGRAMFILES64
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "InstallLocation"
; The uninstaller, started without /CurrentUser or /AllUsers, finds the mode
; by where this value stands.
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_VALUENAME "InstallMode"
!include MultiUser.nsh
!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WinMessages.nsh

Name "${NAME}"
OutFile "${OUTFILE}"
BrandingText "${NAME} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 ProductName "${NAME}"
VIAddVersionKey /LANG=1033 ProductVersion "${VERSION}"
VIAddVersionKey /LANG=1033 FileVersion "${VERSION}"
VIAddVersionKey /LANG=1033 FileDescription "${NAME} ${VERSION} setup"
VIAddVersionKey /LANG=1033 CompanyName "${PUBLISHER}"
VIAddVersionKey /LANG=1033 LegalCopyright "Copyright (c) 2026 ${PUBLISHER}; MIT licence"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
; No "run now" on the last page: an installer an administrator runs is
; elevated, and a window it starts would be too, which the desktop then
; refuses drops from Explorer.
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\README.txt"

!insertmacro MUI_PAGE_LICENSE "${STAGE}/LICENSE.txt"
!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; The environment key of the install mode: the user's own, or the
; machine's for an install for all users.
Var EnvironmentKey

; ---- the PATH ----
;
; NSIS strings hold at most NSIS_MAX_STRLEN characters, and longer ones are
; cut without a word: a PATH read or put together past that length would be
; written back truncated. So the value is read whole or not at all
; (ReadRegStr fails on a longer one instead of cutting it), the new value is
; measured before it is made, and a PATH that does not fit is left exactly as
; it was, with a message saying why.

!macro PATH_FUNCTIONS UN
; Reads the PATH of $EnvironmentKey into $R0. $R9: "ok", "none" (no PATH
; value yet) or "long" (a value this installer cannot hold whole).
Function ${UN}ReadPath
  StrCpy $R9 "ok"
  ClearErrors
  ReadRegStr $R0 SHCTX $EnvironmentKey "Path"
  ${If} ${Errors}
    ; Missing, or too long to read: only the value's name tells which.
    StrCpy $R9 "none"
    StrCpy $R1 0
    ${Do}
      EnumRegValue $R2 SHCTX $EnvironmentKey $R1
      ${IfThen} $R2 == "" ${|} ${ExitDo} ${|}
      ${IfThen} $R2 == "Path" ${|} StrCpy $R9 "long" ${|}
      IntOp $R1 $R1 + 1
    ${Loop}
  ${Else}
    ; A value stored without its terminating zero and just as long as the
    ; buffer would have lost its last character.
    StrLen $R1 $R0
    IntOp $R1 $R1 + 1
    ${IfThen} $R1 >= ${NSIS_MAX_STRLEN} ${|} StrCpy $R9 "long" ${|}
  ${EndIf}
FunctionEnd

; Splits $R0 at its first ";": $R3 the entry, $R0 the rest; $R4 is 1 when a
; ";" followed the entry (an empty rest is then one more, empty, entry).
Function ${UN}NextEntry
  StrCpy $R5 0
  ${Do}
    StrCpy $R6 $R0 1 $R5
    ${If} $R6 == ""
    ${OrIf} $R6 == ";"
      ${ExitDo}
    ${EndIf}
    IntOp $R5 $R5 + 1
  ${Loop}
  StrCpy $R3 $R0 $R5
  StrCpy $R4 0
  ${IfThen} $R6 == ";" ${|} StrCpy $R4 1 ${|}
  IntOp $R5 $R5 + 1
  StrCpy $R0 $R0 "" $R5
FunctionEnd

; $R0 without the entries that name $INSTDIR, in $R7 (compared without
; regard to case, with or without a closing backslash); $R8: how many went.
Function ${UN}PathWithoutInstdir
  StrCpy $R7 ""
  StrCpy $R8 0
  StrCpy $R2 0  ; whether $R7 holds an entry yet
  StrCpy $R4 1
  ${DoWhile} $R4 == 1
    Call ${UN}NextEntry
    ${If} $R3 == $INSTDIR
    ${OrIf} $R3 == "$INSTDIR\"
      IntOp $R8 $R8 + 1
    ${Else}
      ${If} $R2 == 1
        StrCpy $R7 "$R7;$R3"
      ${Else}
        StrCpy $R7 $R3
        StrCpy $R2 1
      ${EndIf}
    ${EndIf}
  ${Loop}
FunctionEnd

Function ${UN}AnnounceEnvironment
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
FunctionEnd

Function ${UN}SetEnvironmentKey
  ${If} $MultiUser.InstallMode == "AllUsers"
    StrCpy $EnvironmentKey "${MACHINE_ENVIRONMENT}"
  ${Else}
    StrCpy $EnvironmentKey "${USER_ENVIRONMENT}"
  ${EndIf}
FunctionEnd
!macroend
!insertmacro PATH_FUNCTIONS ""
!insertmacro PATH_FUNCTIONS "un."

; ---- sections ----

Section "Quillmoor Converter (required)" SecProgram
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "${STAGE}/quillmoor-converter.exe"
  File "${STAGE}/quillmoor.exe"
  File "${STAGE}/README.txt"
  File "${STAGE}/LICENSE.txt"
  SetOutPath "$INSTDIR\samples"
  File "${STAGE}/samples/Voice_sample.dat"
  File "${STAGE}/samples/Arch_sample.dat"
  SetOutPath "$INSTDIR"

  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${NAME}.lnk" "$INSTDIR\quillmoor-converter.exe"

  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\quillmoor-converter.exe,0"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallMode" "$MultiUser.InstallMode"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" \
    '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" \
    '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section /o "quillmoor.exe on the PATH" SecPath
  Call SetEnvironmentKey
  Call ReadPath
  ${If} $R9 == "long"
    DetailPrint "PATH left as it is: it is longer than this installer can rewrite whole"
    MessageBox MB_OK|MB_ICONEXCLAMATION "Your PATH is longer than ${NSIS_MAX_STRLEN} characters, \
      more than this installer can rewrite without cutting it. It was left as it is; add \
      $\"$INSTDIR$\" to it yourself to run quillmoor from any folder." /SD IDOK
    Return
  ${EndIf}
  ${If} $R9 == "none"
    StrCpy $R0 ""
  ${EndIf}
  Call PathWithoutInstdir
  ${If} $R8 > 0
    DetailPrint "PATH already names $INSTDIR"
    Return
  ${EndIf}
  ; $R0 is used up by the walk: read again, then measure before joining.
  Call ReadPath
  ${IfThen} $R9 == "none" ${|} StrCpy $R0 "" ${|}
  StrLen $R1 $R0
  StrLen $R2 $INSTDIR
  IntOp $R1 $R1 + $R2
  IntOp $R1 $R1 + 2  ; the ";" and the terminating zero
  ${If} $R1 > ${NSIS_MAX_STRLEN}
    DetailPrint "PATH left as it is: with $INSTDIR it would be too long for this installer"
    MessageBox MB_OK|MB_ICONEXCLAMATION "With $\"$INSTDIR$\" your PATH would be longer than \
      ${NSIS_MAX_STRLEN} characters, more than this installer can write without cutting it. It \
      was left as it is; add the folder to it yourself." /SD IDOK
    Return
  ${EndIf}
  ${If} $R0 == ""
    StrCpy $R0 "$INSTDIR"
  ${Else}
    StrCpy $R0 "$R0;$INSTDIR"
  ${EndIf}
  WriteRegExpandStr SHCTX $EnvironmentKey "Path" $R0
  Call AnnounceEnvironment
SectionEnd

Section "Uninstall"
  Delete "$INSTDIR\quillmoor-converter.exe"
  Delete "$INSTDIR\quillmoor.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\samples\Voice_sample.dat"
  Delete "$INSTDIR\samples\Arch_sample.dat"
  Delete "$INSTDIR\uninstall.exe"
  ; Only when empty: a folder the user chose may hold other files.
  RMDir "$INSTDIR\samples"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${NAME}.lnk"

  Call un.SetEnvironmentKey
  Call un.ReadPath
  ${If} $R9 == "long"
    DetailPrint "PATH left as it is: it is longer than this uninstaller can rewrite whole"
    MessageBox MB_OK|MB_ICONEXCLAMATION "Your PATH is longer than ${NSIS_MAX_STRLEN} characters, \
      more than this uninstaller can rewrite without cutting it. If it names $\"$INSTDIR$\", \
      remove that entry yourself." /SD IDOK
  ${ElseIf} $R9 == "ok"
    Call un.PathWithoutInstdir
    ${If} $R8 > 0
      ${If} $R7 == ""
        DeleteRegValue SHCTX $EnvironmentKey "Path"
      ${Else}
        WriteRegExpandStr SHCTX $EnvironmentKey "Path" $R7
      ${EndIf}
      Call un.AnnounceEnvironment
    ${EndIf}
  ${EndIf}

  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd

; ---- start ----

Function .onInit
  !insertmacro MULTIUSER_INIT
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/AddToPath" $1
  ${IfNot} ${Errors}
    SectionSetFlags ${SecPath} ${SF_SELECTED}
  ${EndIf}
FunctionEnd

Function un.onInit
  !insertmacro MULTIUSER_UNINIT
FunctionEnd
