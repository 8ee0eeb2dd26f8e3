; Quillmar's Windows setup program, made by scripts/package-windows:
;
;   makensis -DVERSION=2.6.0 -DSTAGE=DIR -DOUTFILE=quillmar-2.6.0-setup.exe -DICON=quillmar.ico quillmar.nsi
;
; STAGE holds the files to install (quillmar.exe when the build has the window, quillmar-cli.exe,
; quillmar-demo.ini, quillmar.ini.example, README.txt); ICON is the application's icon.
;
; Where it installs:
;   - for the current user, into %LOCALAPPDATA%\Programs\Quillmar, without administrator rights
;     (the default);
;   - for every user, into Program Files\Quillmar, when the setup runs elevated or is given
;     /AllUsers (which asks for elevation when it is not);
;   - /CurrentUser installs for the current user even when the setup runs elevated.
; /S installs without asking anything, /D=FOLDER (last on the command line) picks the folder.
; The uninstaller removes the files it installed one by one, the shortcuts and its key under
; ...\CurrentVersion\Uninstall, and nothing else: the user's own settings
; (%APPDATA%\Quillmar\quillmar.ini) stay.

Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!ifndef VERSION
  !error "VERSION is not defined: pass -DVERSION=X.Y.Z"
!endif
!ifndef STAGE
  !error "STAGE is not defined: pass -DSTAGE=DIR, the folder of the files to install"
!endif
!ifndef OUTFILE
  !define OUTFILE "quillmar-${VERSION}-setup.exe"
!endif
!ifndef ICON
  !error "ICON is not defined: pass -DICON=FILE.ico"
!endif

!define PRODUCT "Quillmar"
!define PUBLISHER "Quillmar developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillmar"
!define START_MENU_FOLDER "$SMPROGRAMS\Quillmar"
; Windows's code for "this needs administrator rights", the exit status of a silent run that
; was asked for every user without them.
!define ERROR_ELEVATION_REQUIRED 740

; The desktop window is installed when the build made it.
!if /FileExists "${STAGE}/quillmar.exe"
  !define HAVE_WINDOW
  !define MAIN_PROGRAM "quillmar.exe"
!else
  !define MAIN_PROGRAM "Uninstall.exe"
!endif

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show
; The files keep their own times; the staged ones have fixed times, so the same build makes
; the same setup program.
SetDateSave on

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright 2026 The Quillmar developers"
VIAddVersionKey /LANG=1033 "OriginalFilename" "quillmar-${VERSION}-setup.exe"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_UNABORTWARNING
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!ifdef HAVE_WINDOW
  !define MUI_FINISHPAGE_RUN "$INSTDIR\quillmar.exe"
  !define MUI_FINISHPAGE_RUN_TEXT "Start Quillmar"
!endif
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\README.txt"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; 1 for an install for every user (HKLM, Program Files, the common Start menu), 0 for one user.
Var AllUsers

; Sets $AllUsers from /AllUsers and /CurrentUser, or from FALLBACK when neither is given, then
; makes sure the rights match: for every user without administrator rights, an interactive run
; starts itself again elevated, a silent one ends with ERROR_ELEVATION_REQUIRED.
!macro ChooseMode FALLBACK
  ${GetParameters} $R0
  StrCpy $AllUsers ${FALLBACK}
  ClearErrors
  ${GetOptions} $R0 "/AllUsers" $R1
  ${IfNot} ${Errors}
    StrCpy $AllUsers 1
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/CurrentUser" $R1
  ${IfNot} ${Errors}
    StrCpy $AllUsers 0
  ${EndIf}

  ${If} $AllUsers = 1
    System::Call 'shell32::IsUserAnAdmin() i .R2'
    ${If} $R2 = 0
      ClearErrors
      ${GetOptions} $R0 "/Elevated" $R1
      ${If} ${Silent}
      ${OrIfNot} ${Errors}
        ; Silent, or already started again and still without the rights (no elevation on
        ; this system): say so and stop rather than loop.
        MessageBox MB_ICONSTOP|MB_OK "Installing or removing ${PRODUCT} for every user needs administrator rights. Run this program as administrator, or use /CurrentUser." /SD IDOK
        SetErrorLevel ${ERROR_ELEVATION_REQUIRED}
        Quit
      ${EndIf}
      ; /D= must stay last, so the marker goes first.
      ExecShell "runas" "$EXEPATH" "/Elevated $R0"
      Quit
    ${EndIf}
    SetShellVarContext all
  ${Else}
    SetShellVarContext current
  ${EndIf}
!macroend

Function .onInit
  System::Call 'shell32::IsUserAnAdmin() i .R3'
  ${If} $R3 <> 0
    StrCpy $R3 1
  ${EndIf}
  !insertmacro ChooseMode $R3
  ; No /D=: an earlier install in the same mode keeps its folder, else the mode's default.
  ${If} $INSTDIR == ""
    ReadRegStr $INSTDIR SHCTX "${UNINSTALL_KEY}" "InstallLocation"
  ${EndIf}
  ${If} $INSTDIR == ""
    ${If} $AllUsers = 1
      StrCpy $INSTDIR "$PROGRAMFILES64\${PRODUCT}"
    ${Else}
      StrCpy $INSTDIR "$LOCALAPPDATA\Programs\${PRODUCT}"
    ${EndIf}
  ${EndIf}
FunctionEnd

Section "${PRODUCT}" SectionMain
  SectionIn RO
  SetOutPath "$INSTDIR"
!ifdef HAVE_WINDOW
  File "${STAGE}/quillmar.exe"
!endif
  File "${STAGE}/quillmar-cli.exe"
  File "${STAGE}/quillmar-demo.ini"
  File "${STAGE}/quillmar.ini.example"
  File "${STAGE}/README.txt"
  File "${STAGE}/THIRD-PARTY-NOTICES.txt"
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  CreateDirectory "${START_MENU_FOLDER}"
!ifdef HAVE_WINDOW
  CreateShortcut "${START_MENU_FOLDER}\Quillmar.lnk" "$INSTDIR\quillmar.exe" "" "$INSTDIR\quillmar.exe" 0
!endif
  CreateShortcut "${START_MENU_FOLDER}\Quillmar README.lnk" "$INSTDIR\README.txt"
  ; A console in the programs' folder, where quillmar-cli runs by its name (the shortcut starts
  ; in the current output folder, $INSTDIR).
  CreateShortcut "${START_MENU_FOLDER}\Quillmar command prompt.lnk" "$SYSDIR\cmd.exe" \
    '/k quillmar-cli --help' "$INSTDIR\quillmar-cli.exe" 0

  ; The uninstaller is told the mode, so that it cleans the same places.
  ${If} $AllUsers = 1
    StrCpy $R0 "/AllUsers"
  ${Else}
    StrCpy $R0 "/CurrentUser"
  ${EndIf}
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT} ${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${MAIN_PROGRAM},0"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe" $R0'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S $R0'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

Function un.onInit
  ; Started without /AllUsers or /CurrentUser (from the folder, say): the key under HKLM that
  ; names this folder says it was installed for every user.
  ReadRegStr $R3 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $R3 == $INSTDIR
    StrCpy $R3 1
  ${Else}
    StrCpy $R3 0
  ${EndIf}
  !insertmacro ChooseMode $R3
FunctionEnd

; Exactly the files, shortcuts and key that the setup made; the folder goes only when nothing
; else is left in it (a quillmar.ini the user put beside the program keeps it).
Section "Uninstall"
!ifdef HAVE_WINDOW
  Delete "$INSTDIR\quillmar.exe"
!endif
  Delete "$INSTDIR\quillmar-cli.exe"
  Delete "$INSTDIR\quillmar-demo.ini"
  Delete "$INSTDIR\quillmar.ini.example"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\THIRD-PARTY-NOTICES.txt"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"

!ifdef HAVE_WINDOW
  Delete "${START_MENU_FOLDER}\Quillmar.lnk"
!endif
  Delete "${START_MENU_FOLDER}\Quillmar README.lnk"
  Delete "${START_MENU_FOLDER}\Quillmar command prompt.lnk"
  RMDir "${START_MENU_FOLDER}"

  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd
