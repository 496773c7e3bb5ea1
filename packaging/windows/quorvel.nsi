; Setup program of the Windows client: a per-user install that needs no administrator rights.
; Built on Linux by packaging/windows/make-setup.sh, which passes:
;   EXE, LOADER   the client and the WebView2 loader that sits beside it
;   ICON          the product icon (.ico)
;   OUTFILE, VERSION
; and optionally BOOTSTRAPPER (a local copy of the WebView2 bootstrapper, carried inside the setup
; instead of being fetched at install time) or BOOTSTRAPPER_URL (where to fetch it from).

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true

!include LogicLib.nsh
!include FileFunc.nsh
!include MUI2.nsh

!define APP_ID "com.quorvelx.app"
!define PRODUCT "翎骁加速器"
!define PUBLISHER "quorvelx"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP_ID}"
; The Evergreen runtime's client id, under which EdgeUpdate records the installed version.
!define WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!ifndef BOOTSTRAPPER_URL
  !define BOOTSTRAPPER_URL "https://go.microsoft.com/fwlink/p/?LinkId=2124703"
!endif
; Where the client keeps its web-view data and the remembered sign-in.
!define USER_DATA "$LOCALAPPDATA\${APP_ID}"
!define CREDENTIAL "${APP_ID}/accel.desktop.refreshToken"
; The client's main window, as the client registers it: asked to close like its close button does.
!define MAIN_CLASS "quorvel-main"
; How long one round of waiting for a running client lasts before the user is asked. The client
; finishes work in flight first (up to ~15 s), longer when it waits for an answer of the user.
!ifndef CLOSE_WAIT_MS
  !define CLOSE_WAIT_MS 20000
!endif

Name "${PRODUCT}"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\quorvel.exe"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"
!insertmacro MUI_LANGUAGE "TradChinese"
!insertmacro MUI_LANGUAGE "English"

LangString RuntimeMissing ${LANG_SIMPCHINESE} "未能安装 Microsoft Edge WebView2 运行时。${PRODUCT} 需要它才能启动，请稍后从 Microsoft 获取并安装。"
LangString RuntimeMissing ${LANG_TRADCHINESE} "未能安裝 Microsoft Edge WebView2 執行階段。${PRODUCT} 需要它才能啟動，請稍後從 Microsoft 取得並安裝。"
LangString RuntimeMissing ${LANG_ENGLISH} "The Microsoft Edge WebView2 runtime could not be installed. ${PRODUCT} needs it to start; please get it from Microsoft later."
LangString Closing ${LANG_SIMPCHINESE} "正在关闭正在运行的${PRODUCT}"
LangString Closing ${LANG_TRADCHINESE} "正在關閉執行中的${PRODUCT}"
LangString Closing ${LANG_ENGLISH} "Closing the running ${PRODUCT}"
LangString StillRunning ${LANG_SIMPCHINESE} "${PRODUCT}仍在运行，它可能正在完成手头的工作，或在等待您在某个窗口中回答。请关闭它后选择“重试”；选择“取消”将不做任何更改并退出。"
LangString StillRunning ${LANG_TRADCHINESE} "${PRODUCT}仍在執行，它可能正在完成手邊的工作，或在等待您在某個視窗中回答。請關閉它後選擇「重試」；選擇「取消」將不做任何變更並結束。"
LangString StillRunning ${LANG_ENGLISH} "${PRODUCT} is still running. It may be finishing its work or waiting for your answer in one of its windows. Close it, then choose Retry; Cancel stops without changing anything."
LangString NotRemoved ${LANG_SIMPCHINESE} "部分程序文件无法删除，${PRODUCT}仍保留在“应用”列表中。请关闭正在使用这些文件的程序后再次卸载：$INSTDIR"
LangString NotRemoved ${LANG_TRADCHINESE} "部分程式檔案無法刪除，${PRODUCT}仍保留在「應用程式」清單中。請關閉正在使用這些檔案的程式後再次解除安裝：$INSTDIR"
LangString NotRemoved ${LANG_ENGLISH} "Some program files could not be removed, so ${PRODUCT} stays in the list of apps. Close whatever uses them and uninstall again: $INSTDIR"
LangString RemoveData ${LANG_SIMPCHINESE} "同时删除我的设置和保存的登录"
LangString RemoveData ${LANG_TRADCHINESE} "同時刪除我的設定和儲存的登入"
LangString RemoveData ${LANG_ENGLISH} "Also delete my settings and remembered sign-in"

; $0: the installed runtime's version, or "" when there is none. Microsoft documents these three
; places; a missing, empty or "0.0.0.0" version means not installed.
Function WebView2Version
  Push $1
  StrCpy $0 ""
  ReadRegStr $1 HKLM "SOFTWARE\WOW6432Node\${WEBVIEW2_CLIENT}" "pv"
  ${If} $1 != ""
  ${AndIf} $1 != "0.0.0.0"
    StrCpy $0 $1
  ${EndIf}
  ${If} $0 == ""
    ReadRegStr $1 HKLM "SOFTWARE\${WEBVIEW2_CLIENT}" "pv"
    ${If} $1 != ""
    ${AndIf} $1 != "0.0.0.0"
      StrCpy $0 $1
    ${EndIf}
  ${EndIf}
  ${If} $0 == ""
    ReadRegStr $1 HKCU "Software\${WEBVIEW2_CLIENT}" "pv"
    ${If} $1 != ""
    ${AndIf} $1 != "0.0.0.0"
      StrCpy $0 $1
    ${EndIf}
  ${EndIf}
  Pop $1
FunctionEnd

!ifndef BOOTSTRAPPER
; $0 in: the bootstrapper's path, $1 in: a handle open on it. $0 out: 0 when the file carries a valid
; Authenticode signature whose chain ends in a trusted root, none of whose certificates is revoked
; (the self-signed root is trusted by being in the store: no list it signs itself can revoke it),
; and every certificate of the signer's chain is Microsoft's; otherwise the reason.
Function VerifyBootstrapper
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  Push $7
  Push $8
  Push $9
  Push $R0
  System::Call '*(&w1024 "$0") p .r2'
  ; WINTRUST_FILE_INFO, 64-bit layout, with the open handle: the check reads what is held open.
  System::Call '*(i 32, i 0, p r2, p r1, p 0) p .r3'
  ; WINTRUST_ACTION_GENERIC_VERIFY_V2
  System::Call '*(&g16 "{00AAC56B-CD44-11d0-8CC2-00C04FC295EE}") p .r4'
  ; WINTRUST_DATA, 64-bit layout: no UI, WTD_REVOKE_WHOLECHAIN, the file choice,
  ; WTD_STATEACTION_VERIFY (the state is kept to read the signer), WTD_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT.
  System::Call '*(i 88, i 0, p 0, p 0, i 2, i 1, i 1, i 0, p r3, i 1, i 0, p 0, p 0, i 0x80, i 0, p 0) p .r5'
  System::Call 'wintrust::WinVerifyTrust(p -1, p r4, p r5) i .r0'
  ${If} $0 == 0
    StrCpy $0 "not signed by Microsoft"
    System::Call '*$5(i, i, p, p, i, i, i, i, p, i, i, p .r6)'
    System::Call 'wintrust::WTHelperProvDataFromStateData(p r6) p .r6'
    System::Call 'wintrust::WTHelperGetProvSignerFromChain(p r6, i 0, i 0, i 0) p .r6'
    ${If} $6 != 0
      ; CRYPT_PROVIDER_SGNR: csCertChain after cbStruct and a FILETIME.
      System::Call '*$6(i, i, i, i .r7)'
      ; The signer, at least one issuer, and the root: each must be Microsoft's.
      ${If} $7 >= 2
        StrCpy $8 0
        ${Do}
          System::Call 'wintrust::WTHelperGetProvCertFromChain(p r6, i r8) p .r9'
          ${If} $9 == 0
            ${Break}
          ${EndIf}
          ; CRYPT_PROVIDER_CERT: pCert after cbStruct.
          System::Call '*$9(i, i, p .r9)'
          ; CERT_NAME_ATTR_TYPE of the subject: organisation, then for the signer its common name.
          System::Call 'crypt32::CertGetNameStringW(p r9, i 3, i 0, m "2.5.4.10", w .R0, i 1024) i'
          ${IfNot} $R0 S== "Microsoft Corporation"
            ${Break}
          ${EndIf}
          ${If} $8 == 0
            System::Call 'crypt32::CertGetNameStringW(p r9, i 3, i 0, m "2.5.4.3", w .R0, i 1024) i'
            ${IfNot} $R0 S== "Microsoft Corporation"
              ${Break}
            ${EndIf}
          ${EndIf}
          IntOp $8 $8 + 1
          ${If} $8 == $7
            StrCpy $0 0
            ${Break}
          ${EndIf}
        ${Loop}
      ${EndIf}
    ${EndIf}
  ${EndIf}
  ; WTD_STATEACTION_CLOSE
  System::Call '*$5(i, i, p, p, i, i, i, i, p, i 2)'
  System::Call 'wintrust::WinVerifyTrust(p -1, p r4, p r5) i'
  System::Free $5
  System::Free $4
  System::Free $3
  System::Free $2
  Pop $R0
  Pop $9
  Pop $8
  Pop $7
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
FunctionEnd
!endif

;  Asks a running client to close the way its close button does (WM_CLOSE to its main window) and
; waits until its process has ended and the program file is free. After CLOSE_WAIT_MS the user may
; retry or cancel; cancelling (the answer of a silent run) ends the setup with status 2 before
; anything was changed.
!macro CLOSE_CLIENT un
Function ${un}CloseClient
  Push $R1
  Push $R2
  Push $R3
  Push $R4
  Push $R5
  Push $R6
  StrCpy $R1 0 ; the process we wait for
  StrCpy $R2 0 ; ms waited in this round
  StrCpy $R6 0 ; the window last asked to close
  look:
    StrCpy $R3 0 ; something still runs
    System::Call 'user32::FindWindowW(w "${MAIN_CLASS}", p 0) p .R4'
    ${If} $R4 != 0
      StrCpy $R3 1
      ${If} $R4 != $R6
        DetailPrint "$(Closing)"
        ${If} $R1 != 0
          System::Call 'kernel32::CloseHandle(p R1)'
        ${EndIf}
        System::Call 'user32::GetWindowThreadProcessId(p R4, *i .R5) i'
        ; SYNCHRONIZE
        System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i R5) p .R1'
        ; WM_CLOSE, posted: a client busy with a prompt must not hold the setup up here.
        System::Call 'user32::PostMessageW(p R4, i 0x10, p 0, p 0) i'
        StrCpy $R6 $R4
      ${EndIf}
    ${EndIf}
    ${If} $R1 != 0
      System::Call 'kernel32::WaitForSingleObject(p R1, i 0) i .R5'
      ${If} $R5 == 0
        System::Call 'kernel32::CloseHandle(p R1)'
        StrCpy $R1 0
      ${Else}
        StrCpy $R3 1
      ${EndIf}
    ${EndIf}
    ; No window: a client that is starting or ending still holds its program file.
    ${If} $R3 == 0
    ${AndIf} ${FileExists} "$INSTDIR\quorvel.exe"
      ; GENERIC_WRITE, no sharing, OPEN_EXISTING: fails with a sharing violation while it runs.
      System::Call 'kernel32::CreateFileW(w "$INSTDIR\quorvel.exe", i 0x40000000, i 0, p 0, i 3, i 0, p 0) i .R4 ?e'
      Pop $R5
      ${If} $R5 == 32
        StrCpy $R3 1
      ${ElseIf} $R4 != -1
        System::Call 'kernel32::CloseHandle(p R4)'
      ${EndIf}
    ${EndIf}
    ${If} $R3 == 0
      Goto done
    ${EndIf}
    ${If} $R2 >= ${CLOSE_WAIT_MS}
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(StillRunning)" /SD IDCANCEL IDRETRY again
      ${If} $R1 != 0
        System::Call 'kernel32::CloseHandle(p R1)'
      ${EndIf}
      DetailPrint "$(StillRunning)"
      SetErrorLevel 2
      Quit
      again:
      StrCpy $R2 0
      StrCpy $R6 0
    ${EndIf}
    Sleep 250
    IntOp $R2 $R2 + 250
    Goto look
  done:
  Pop $R6
  Pop $R5
  Pop $R4
  Pop $R3
  Pop $R2
  Pop $R1
FunctionEnd
!macroend
!insertmacro CLOSE_CLIENT ""
!insertmacro CLOSE_CLIENT "un."

; Runs the Evergreen bootstrapper silently when no runtime is installed. A failure is reported but
; does not undo the install: the runtime can be installed later.
Function EnsureWebView2
  Call WebView2Version
  ${If} $0 != ""
    DetailPrint "WebView2 runtime $0 found"
    Return
  ${EndIf}
  InitPluginsDir
  StrCpy $1 "$PLUGINSDIR\MicrosoftEdgeWebview2Setup.exe"
!ifdef BOOTSTRAPPER
  File "/oname=$PLUGINSDIR\MicrosoftEdgeWebview2Setup.exe" "${BOOTSTRAPPER}"
!else
  DetailPrint "Downloading the WebView2 runtime bootstrapper"
  System::Call 'urlmon::URLDownloadToFileW(p 0, w "${BOOTSTRAPPER_URL}", w r1, i 0, p 0) i .r2'
  ${If} $2 != 0
    DetailPrint "Download failed ($2)"
    Goto failed
  ${EndIf}
!endif
  ; Held open without write or delete sharing from before the check until the bootstrapper has run:
  ; the file that was checked is the file that starts (GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING).
  System::Call 'kernel32::CreateFileW(w r1, i 0x80000000, i 1, p 0, i 3, i 0x80, p 0) i .r3 ?e'
  Pop $2
  ${If} $3 == -1
    DetailPrint "The bootstrapper cannot be opened ($2)"
    Goto failed
  ${EndIf}
!ifndef BOOTSTRAPPER
  Push $0
  StrCpy $0 $1
  Push $1
  StrCpy $1 $3
  Call VerifyBootstrapper
  StrCpy $2 $0
  Pop $1
  Pop $0
  ${If} $2 != 0
    DetailPrint "The downloaded bootstrapper is not validly signed by Microsoft ($2); not running it"
    System::Call 'kernel32::CloseHandle(p r3)'
    Delete $1
    Goto failed
  ${EndIf}
!endif
  DetailPrint "Installing the WebView2 runtime"
  ClearErrors
  ExecWait '"$1" /silent /install' $2
  System::Call 'kernel32::CloseHandle(p r3)'
  ${If} ${Errors}
  ${OrIf} $2 != 0
    DetailPrint "The bootstrapper failed ($2)"
    Goto failed
  ${EndIf}
  Return
failed:
  MessageBox MB_OK|MB_ICONEXCLAMATION "$(RuntimeMissing)" /SD IDOK
FunctionEnd

Section "-program"
  SetShellVarContext current
  Call CloseClient
  SetOutPath "$INSTDIR"
  File "/oname=quorvel.exe" "${EXE}"
  File "/oname=WebView2Loader.dll" "${LOADER}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\quorvel.exe" "" "$INSTDIR\quorvel.exe" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\quorvel.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"

  Call EnsureWebView2
SectionEnd

Section "-un.program"
  SetShellVarContext current
  Call un.CloseClient
  Delete "$INSTDIR\quorvel.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  ; The uninstaller stays while anything else does, so that it can be run again.
  ${IfNot} ${FileExists} "$INSTDIR\quorvel.exe"
  ${AndIfNot} ${FileExists} "$INSTDIR\WebView2Loader.dll"
    Delete "$INSTDIR\uninstall.exe"
  ${EndIf}
  ; Not /r: anything the user put there stays.
  RMDir "$INSTDIR"
  ; The entry and the shortcut go only with the program: otherwise nothing could remove it later.
  ${If} ${FileExists} "$INSTDIR\quorvel.exe"
  ${OrIf} ${FileExists} "$INSTDIR\WebView2Loader.dll"
  ${OrIf} ${FileExists} "$INSTDIR\uninstall.exe"
    DetailPrint "$(NotRemoved)"
    MessageBox MB_OK|MB_ICONEXCLAMATION "$(NotRemoved)" /SD IDOK
    SetErrorLevel 2
    ; Skips the data section too: a half-removed program keeps its settings.
    Abort
  ${EndIf}
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

; Off unless the user ticks it (or passes /PURGE): settings and the sign-in outlive a reinstall.
Section /o "un.$(RemoveData)" SecRemoveData
  RMDir /r "${USER_DATA}"
  System::Call 'advapi32::CredDeleteW(w "${CREDENTIAL}", i 1, i 0) i'
  ; A long value is kept in parts "<id>:<n>/<key>" beside the first: the bridge's 64 KiB limit
  ; needs at most 26 of 2,560 bytes, so every possible part name is tried.
  StrCpy $R0 1
  ${Do}
    System::Call 'advapi32::CredDeleteW(w "${APP_ID}:$R0/accel.desktop.refreshToken", i 1, i 0) i'
    IntOp $R0 $R0 + 1
  ${LoopUntil} $R0 > 32
SectionEnd

Function un.onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/PURGE" $1
  ${IfNot} ${Errors}
    SectionSetFlags ${SecRemoveData} ${SF_SELECTED}
  ${EndIf}
FunctionEnd
