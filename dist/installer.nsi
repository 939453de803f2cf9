; Per-user installer of Lumirek: the program and its web application under the user's local
; programs folder, a Start menu shortcut with the program's application identity, and an
; uninstaller registered for the current user. Built by the dist/ CMake targets, which define
; PRODUCT_IDENTITY (the program's name, version, application identity, single-instance mutex and
; fallback window class), STAGE_DIR (Lumirek.exe and www), SHORTCUT_TOOL, FILE_LISTS, OUTFILE.
; USER_README names the Russian guide staged beside Lumirek.exe; SIGN_SCRIPT, when defined,
; signs a file in place.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!include "${PRODUCT_IDENTITY}"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Lumirek"
!define SHORTCUT "$SMPROGRAMS\Lumirek.lnk"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Lumirek"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${FILE_VERSION}"
VIAddVersionKey /LANG=1049 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1049 "CompanyName" "${COMPANY}"
VIAddVersionKey /LANG=1049 "FileDescription" "Установка ${PRODUCT}"
VIAddVersionKey /LANG=1049 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1049 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1049 "LegalCopyright" "© ${PRODUCT}"

;--- Signing, when the build has a certificate: the uninstaller before it is packed into the
; installer, and the installer once it is written.
!ifdef SIGN_SCRIPT
  !uninstfinalize '/bin/sh "${SIGN_SCRIPT}" "%1"' = 0
  !finalize '/bin/sh "${SIGN_SCRIPT}" "%1"' = 0
!endif

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "${FILE_LISTS}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\Lumirek.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Запустить Lumirek"
;--- The welcome page says what is installed, and where.
!define MUI_WELCOMEPAGE_TITLE "Установка Lumirek ${VERSION}"
!define MUI_WELCOMEPAGE_TEXT "Программа установит Lumirek — ИИ-озвучку пультов EdgeTX / OpenTX: Lumirek.exe, веб-приложение (папка www), краткое руководство «${USER_README}» и ярлык в меню «Пуск».$\r$\n$\r$\nLumirek устанавливается только для вашей учётной записи и не требует прав администратора. Для окна программы нужна среда Microsoft Edge WebView2 (в Windows 11 она уже есть).$\r$\n$\r$\nНажмите «Далее», чтобы продолжить."
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Russian"

; Files in use cannot be replaced or removed: the running program must end first. A Lumirek that
; serves the application to a browser has no window to close, so it is asked to quit (its hidden
; window of class LumirekBrowserFallback takes WM_CLOSE) and waited for; a Lumirek with a window is
; the user's to close.
!macro LumRequireClosedProgram
  StrCpy $2 0
  ${Do}
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${SINGLE_INSTANCE_MUTEX}") p .r0'
    ${If} $0 P= 0
      ${Break}
    ${EndIf}
    FindWindow $1 "${FALLBACK_WINDOW_CLASS}"
    ${If} $1 != 0
    ${AndIf} $2 == 0
      StrCpy $2 1
      SendMessage $1 0x0010 0 0 /TIMEOUT=5000
      ; The mutex is abandoned when the process ends.
      System::Call 'kernel32::WaitForSingleObject(p r0, i 15000) i'
      System::Call 'kernel32::CloseHandle(p r0)'
      ${Continue}
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p r0)'
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Lumirek сейчас запущен. Закройте его и нажмите «Повторить»." /SD IDCANCEL IDRETRY +2
    Abort
  ${Loop}
!macroend

Function .onInit
  SetShellVarContext current
  !insertmacro LumRequireClosedProgram
FunctionEnd

Function un.onInit
  SetShellVarContext current
  !insertmacro LumRequireClosedProgram
FunctionEnd

Section "Lumirek" SecMain
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "${STAGE_DIR}\Lumirek.exe"
  File "${STAGE_DIR}\${USER_README}"
  !insertmacro LumInstallWww
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  InitPluginsDir
  File "/oname=$PLUGINSDIR\make_shortcut.exe" "${SHORTCUT_TOOL}"
  ExecWait '"$PLUGINSDIR\make_shortcut.exe" "${SHORTCUT}" "$INSTDIR\Lumirek.exe" "${APP_ID}" "${DESCRIPTION}"' $0
  ${If} $0 != 0
    ; Without the identity the taskbar does not group the window with a pinned shortcut, but
    ; the shortcut still starts the program.
    CreateShortcut "${SHORTCUT}" "$INSTDIR\Lumirek.exe" "" "$INSTDIR\Lumirek.exe" 0 SW_SHOWNORMAL "" "${DESCRIPTION}"
  ${EndIf}

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${COMPANY}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Lumirek.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" ${ESTIMATED_SIZE_KB}
SectionEnd

; Removes what the installer put in place and nothing else: the engine's profile folder in the
; user's roaming data and files the user added to the installation folder stay.
Section "Uninstall"
  Delete "${SHORTCUT}"
  Delete "$INSTDIR\Lumirek.exe"
  Delete "$INSTDIR\${USER_README}"
  !insertmacro LumUninstallWww
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
