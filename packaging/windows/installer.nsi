; Kelvora Tools Manager for Windows: one setup program that installs the window, the command-line
; program and the page for the current user (no administrator), or for all users with /AllUsers
; when run elevated. makensis gets VERSION, SOURCE (the folder of the files to install), ICON,
; OUTFILE, HOMEPAGE and PAGE_SCRIPTS (a file of the page scripts' macros) with -D.
;
; Nothing here edits a text longer than NSIS's 1,024 characters: the user's PATH is changed by
; kelvora-tools.exe (its setup-path command, with the registry's own calls), and whether a copy of
; the program runs from the install folder is asked of it too (setup-running). A setup or an
; uninstaller that finds one running changes nothing.
Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma
; A file that cannot be replaced stops the setup; it is never skipped.
AllowSkipFiles off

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
!define MUI_FINISHPAGE_RUN_TEXT "$(RunText)"
!define MUI_UNCONFIRMPAGE_TEXT_TOP "$(UninstallTop)"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_PAGE_CUSTOMFUNCTION_SHOW FinishShow
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
; The setup speaks the user's language where it has it (NSIS's own language files for its pages),
; English otherwise; the setup's own texts follow in setup_languages.nsh.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "German"
!insertmacro MUI_LANGUAGE "French"
!insertmacro MUI_LANGUAGE "Spanish"
!insertmacro MUI_LANGUAGE "Italian"
!insertmacro MUI_LANGUAGE "PortugueseBR"
!insertmacro MUI_LANGUAGE "Japanese"
!insertmacro MUI_LANGUAGE "Korean"
!insertmacro MUI_LANGUAGE "SimpChinese"
!include "setup_languages.nsh"

Var AllUsers
Var WebView2Found

; The registry root of this installation's registration: the user's, or the machine's.
!macro WriteRegistration ROOT
  WriteRegStr ${ROOT} "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr ${ROOT} "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr ${ROOT} "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr ${ROOT} "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kelvora-tools-manager.exe"
  WriteRegStr ${ROOT} "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr ${ROOT} "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr ${ROOT} "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegStr ${ROOT} "${UNINSTALL_KEY}" "URLInfoAbout" "${HOMEPAGE}"
  WriteRegStr ${ROOT} "${UNINSTALL_KEY}" "HelpLink" "${HOMEPAGE}"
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
      MessageBox MB_ICONSTOP "$(NeedsAdmin)" /SD IDOK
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

; Stops, with nothing changed, while a copy of the program runs from the install folder: its
; files cannot be replaced whole while it runs. $R9 is the kelvora-tools.exe that asks. The
; uninstaller has the same function, as un.CheckNotRunning.
!macro CheckNotRunning UN
Function ${UN}CheckNotRunning
  check:
  ClearErrors
  ExecWait '"$R9" setup-running "$INSTDIR"' $0
  ${If} ${Errors}
    Return  ; cannot be asked: replacing a file that is held still stops the setup
  ${EndIf}
  ${If} $0 == 5
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(RunningRetry)" /SD IDCANCEL IDRETRY check
    DetailPrint "$(RunningNothing)"
    SetErrorLevel 5
    Quit
  ${EndIf}
FunctionEnd
!macroend
!insertmacro CheckNotRunning ""
!insertmacro CheckNotRunning "un."

; One file of the program, put in place or the setup stops: a setup that carried on would leave
; old and new files of the program together.
!macro PutFile NAME
  ClearErrors
  File "${SOURCE}\${NAME}"
  ${If} ${Errors}
    StrCpy $R8 "${NAME}"
    MessageBox MB_ICONSTOP "$(NotReplaced)" /SD IDOK
    SetErrorLevel 6
    Quit
  ${EndIf}
!macroend
; PutPageScripts and DeletePageScripts: the page's scripts, one by one.
!include "${PAGE_SCRIPTS}"

; Adds the folder to the user's PATH unless it is there already, and remembers whether it did so
; that the uninstaller takes out exactly what was put in.
Function AddToPath
  ClearErrors
  ExecWait '"$INSTDIR\kelvora-tools.exe" setup-path add "$INSTDIR"' $0
  ${If} ${Errors}
    StrCpy $0 3
  ${EndIf}
  ${If} $0 == 0
    WriteRegStr HKCU "${UNINSTALL_KEY}" "PathAdded" "appended"
  ${ElseIf} $0 == 10
    WriteRegStr HKCU "${UNINSTALL_KEY}" "PathAdded" "created"
  ${ElseIf} $0 != 11
    ; Left exactly as it was; an earlier setup's mark, if any, stays with it.
    DetailPrint "$(PathDetail)"
    MessageBox MB_ICONINFORMATION "$(PathBox)" /SD IDOK
  ${EndIf}
FunctionEnd

; Ticked only when the window can start: it needs the WebView2 runtime.
Function FinishShow
  ${If} $WebView2Found != 1
    SendMessage $mui.FinishPage.Run ${BM_SETCHECK} ${BST_UNCHECKED} 0
  ${EndIf}
FunctionEnd

Section "Install"
  ; The new kelvora-tools.exe, from the setup's own temporary folder, asks before anything changes.
  InitPluginsDir
  File "/oname=$PLUGINSDIR\kelvora-tools.exe" "${SOURCE}\kelvora-tools.exe"
  StrCpy $R9 "$PLUGINSDIR\kelvora-tools.exe"
  Call CheckNotRunning
  SetOutPath "$INSTDIR"
  ; Over an older version: its files are replaced, its registration written again.
  !insertmacro PutFile "kelvora-tools-manager.exe"
  !insertmacro PutFile "kelvora-tools.exe"
  !insertmacro PutFile "html_kelvora_tools_installer.html"
  !insertmacro PutFile "kelvora_logo.svg"
  !insertmacro PutPageScripts
  !insertmacro PutFile "kelvora.ico"
  ; The maker's root: every tool list and download is verified against it.
!ifdef TRUSTED_ROOT
  !insertmacro PutFile "trusted-root.json"
!else
  Delete "$INSTDIR\trusted-root.json"
!endif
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
  StrCpy $WebView2Found 1
  ${If} $R0 == ""
  ${OrIf} $R0 == "0.0.0.0"
    StrCpy $WebView2Found 0
    DetailPrint "$(WebView2Detail)"
    MessageBox MB_YESNO|MB_ICONINFORMATION "$(WebView2Box)" /SD IDNO IDNO skip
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

; Takes the folder out of the user's PATH again, exactly as it was put in; a PATH where the setup
; added nothing is not touched.
Function un.RemoveFromPath
  ReadRegStr $R3 HKCU "${UNINSTALL_KEY}" "PathAdded"
  ${If} $R3 != "created"
  ${AndIf} $R3 != "appended"
    Return
  ${EndIf}
  ClearErrors
  ExecWait '"$INSTDIR\kelvora-tools.exe" setup-path remove "$INSTDIR" $R3' $0
  ${If} ${Errors}
  ${OrIf} $0 == 3
    DetailPrint "$(PathRemoveDetail)"
  ${EndIf}
FunctionEnd

Section "Uninstall"
  ; A copy of the program that runs from here keeps everything as it is.
  StrCpy $R9 "$INSTDIR\kelvora-tools.exe"
  Call un.CheckNotRunning
  ${If} $AllUsers != 1
    Call un.RemoveFromPath
  ${EndIf}
  ; Only the program's own files: never the SketchUp Plugins folders, never the data folder.
  Delete "$INSTDIR\kelvora-tools-manager.exe"
  Delete "$INSTDIR\kelvora-tools.exe"
  Delete "$INSTDIR\html_kelvora_tools_installer.html"
  Delete "$INSTDIR\kelvora_logo.svg"
  !insertmacro DeletePageScripts
  Delete "$INSTDIR\kelvora.ico"
  Delete "$INSTDIR\trusted-root.json"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  ; The window's own files of this user (the web engine's cache and settings): the program's alone,
  ; beside, never inside, the Kelvora Tools data folder.
  SetShellVarContext current
  RMDir /r "$LOCALAPPDATA\${PRODUCT}"
  ${If} $AllUsers == 1
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ${Else}
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ${EndIf}
SectionEnd
