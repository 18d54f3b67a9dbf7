; Kelvora Tools Manager for Windows: one setup program that installs the window, the command-line
; program and the page for the current user (no administrator), or for all users with /AllUsers
; when run elevated. makensis gets VERSION, SOURCE (the folder of the files to install), ICON and
; OUTFILE with -D.
Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "WinMessages.nsh"

!define PRODUCT "Kelvora Tools Manager"
!define PUBLISHER "Kelvora"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KelvoraToolsManager"
!define WEBVIEW2_KEY "SOFTWARE\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_PAGE "https://developer.microsoft.com/microsoft-edge/webview2/"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
BrandingText "${PRODUCT} ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\kelvora-tools-manager.exe"
!define MUI_UNCONFIRMPAGE_TEXT_TOP "The program's files, its Start menu shortcut and its entry in PATH are removed. Your SketchUp Plugins folders, the tools installed in them and the Kelvora Tools data folder are not touched."
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Var AllUsers
Var Haystack
Var Needle
Var Found

; The registry root of this installation's registration: the user's, or the machine's.
!macro WriteRegistration ROOT
  WriteRegStr ${ROOT} "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr ${ROOT} "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr ${ROOT} "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr ${ROOT} "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kelvora-tools-manager.exe"
  WriteRegStr ${ROOT} "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr ${ROOT} "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr ${ROOT} "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD ${ROOT} "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD ${ROOT} "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD ${ROOT} "${UNINSTALL_KEY}" "EstimatedSize" $0
!macroend

Function .onInit
  StrCpy $AllUsers 0
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/AllUsers" $R1
  ${IfNot} ${Errors}
    UserInfo::GetAccountType
    Pop $R2
    ${If} $R2 != "Admin"
      MessageBox MB_ICONSTOP "An installation for all users needs an administrator: run the setup elevated, or without /AllUsers for yourself only." /SD IDOK
      SetErrorLevel 740
      Quit
    ${EndIf}
    StrCpy $AllUsers 1
    SetShellVarContext all
    StrCpy $INSTDIR "$PROGRAMFILES64\${PRODUCT}"
  ${Else}
    SetShellVarContext current
  ${EndIf}
FunctionEnd

; Appends the folder to the user's PATH unless it is there already; remembers whether it did.
Function AddToPath
  ClearErrors
  ReadRegStr $R0 HKCU "Environment" "Path"
  ${If} ${Errors}
    ; No PATH of the user's own yet: this folder is all of it.
    ClearErrors
    WriteRegExpandStr HKCU "Environment" "Path" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "PathAdded" "created"
    Goto done
  ${EndIf}
  StrLen $R1 $R0
  ${If} $R1 > 900
    ; Longer than the setup can edit whole: left as it is, and said.
    DetailPrint "Your PATH is too long to change safely; add $INSTDIR to it to run kelvora-tools from a console."
    Goto done
  ${EndIf}
  ; Already an element of it: nothing to add.
  StrCpy $Haystack ";$R0;"
  StrCpy $Needle ";$INSTDIR;"
  Call StrContains
  ${If} $Found == "yes"
    Goto done
  ${EndIf}
  ${If} $R0 == ""
    WriteRegExpandStr HKCU "Environment" "Path" "$INSTDIR"
  ${Else}
    WriteRegExpandStr HKCU "Environment" "Path" "$R0;$INSTDIR"
  ${EndIf}
  WriteRegStr HKCU "${UNINSTALL_KEY}" "PathAdded" "appended"
  done:
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=2000
FunctionEnd

; Whether $Needle is found in $Haystack: $Found is "yes" or "no".
Function StrContains
  Push $1
  Push $2
  Push $3
  StrLen $1 $Needle
  StrCpy $2 0
  StrCpy $Found "no"
  loop:
    StrCpy $3 $Haystack $1 $2
    StrCmp $3 "" done
    StrCmp $3 $Needle 0 next
    StrCpy $Found "yes"
    Goto done
  next:
    IntOp $2 $2 + 1
    Goto loop
  done:
  Pop $3
  Pop $2
  Pop $1
FunctionEnd

Section "Install"
  SetOutPath "$INSTDIR"
  ; Over an older version: its files are replaced, its registration written again.
  File "${SOURCE}\kelvora-tools-manager.exe"
  File "${SOURCE}\kelvora-tools.exe"
  File "${SOURCE}\html_kelvora_tools_installer.html"
  File "${SOURCE}\kelvora_logo.svg"
  File "${SOURCE}\kelvora.ico"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\kelvora-tools-manager.exe" "" \
    "$INSTDIR\kelvora-tools-manager.exe" 0
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  ${If} $AllUsers == 1
    !insertmacro WriteRegistration HKLM
  ${Else}
    !insertmacro WriteRegistration HKCU
    Call AddToPath
  ${EndIf}
  ; The window needs the WebView2 runtime; the command-line program does not.
  ClearErrors
  ReadRegStr $R0 HKLM "${WEBVIEW2_KEY}" "pv"
  ${If} ${Errors}
  ${OrIf} $R0 == ""
  ${OrIf} $R0 == "0.0.0.0"
    ClearErrors
    ReadRegStr $R0 HKCU "${WEBVIEW2_KEY}" "pv"
  ${EndIf}
  ${If} $R0 == ""
  ${OrIf} $R0 == "0.0.0.0"
    DetailPrint "The Microsoft Edge WebView2 Runtime was not found: the window needs it."
    MessageBox MB_YESNO|MB_ICONINFORMATION "The window of ${PRODUCT} needs the Microsoft Edge WebView2 Runtime, which was not found on this computer. Windows 10 and 11 usually have it. Open Microsoft's download page now? (kelvora-tools works without it.)" /SD IDNO IDNO skip
    ExecShell "open" "${WEBVIEW2_PAGE}"
    skip:
  ${EndIf}
SectionEnd

Function un.onInit
  ; The installation this uninstaller belongs to: the machine's when its registration names it.
  ReadRegStr $R0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $R0 == $INSTDIR
    StrCpy $AllUsers 1
    SetShellVarContext all
  ${Else}
    StrCpy $AllUsers 0
    SetShellVarContext current
  ${EndIf}
FunctionEnd

; Takes the folder out of the user's PATH again, exactly as it was put in.
Function un.RemoveFromPath
  ReadRegStr $R3 HKCU "${UNINSTALL_KEY}" "PathAdded"
  ClearErrors
  ReadRegStr $R0 HKCU "Environment" "Path"
  ${If} ${Errors}
    Return
  ${EndIf}
  ${If} $R3 == "created"
  ${AndIf} $R0 == "$INSTDIR"
    DeleteRegValue HKCU "Environment" "Path"
  ${ElseIf} $R3 == "appended"
    ; ";folder" at the end, as it was added; an element elsewhere is the user's own doing.
    StrLen $R1 ";$INSTDIR"
    StrLen $R2 $R0
    IntOp $R2 $R2 - $R1
    ${If} $R2 >= 0
      StrCpy $R4 $R0 "" $R2
      ${If} $R4 == ";$INSTDIR"
        StrCpy $R0 $R0 $R2
        WriteRegExpandStr HKCU "Environment" "Path" "$R0"
      ${EndIf}
    ${EndIf}
  ${EndIf}
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=2000
FunctionEnd

Section "Uninstall"
  ; Only the program's own files: never the SketchUp Plugins folders, never the data folder.
  Delete "$INSTDIR\kelvora-tools-manager.exe"
  Delete "$INSTDIR\kelvora-tools.exe"
  Delete "$INSTDIR\html_kelvora_tools_installer.html"
  Delete "$INSTDIR\kelvora_logo.svg"
  Delete "$INSTDIR\kelvora.ico"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  ${If} $AllUsers == 1
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ${Else}
    Call un.RemoveFromPath
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ${EndIf}
SectionEnd
