; The installer of Zentrel: per user, without administrator rights. Everything it writes lies in
; the user's own folders and registry hive, so it installs where the user cannot elevate, and the
; uninstaller takes away exactly what it wrote; the data folder Morlix (the run summary and the
; undo journal) is the user's and stays.
;
; makensis -INPUTCHARSET UTF8 -DVERSION=1.2.3 -DEXE=... -DLICENSE=... -DREADME=... -DOUTFILE=... zentrel.nsi

Unicode true
RequestExecutionLevel user
ManifestSupportedOS all
ManifestDPIAware true
SetCompressor /SOLID lzma

!include MUI2.nsh
!include FileFunc.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Zentrel"
!define VERB_NAME "Zentrel"
!define VERB_TEXT "用 Zentrel 批量查找替换"

Name "Zentrel ${VERSION}"
OutFile "${OUTFILE}"
; An earlier installation is upgraded where it is.
InstallDir "$LOCALAPPDATA\Programs\Zentrel"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "Zentrel ${VERSION}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\zentrel.exe"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductName" "Zentrel"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "CompanyName" "Morlix"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileDescription" "Zentrel 安装程序"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "LegalCopyright" "Copyright © 2026 Morlix"

; One context-menu verb under the user's own classes: CLASS is Directory, Directory\Background or *.
!macro WriteVerb CLASS ARGUMENT
  WriteRegStr HKCU "Software\Classes\${CLASS}\shell\${VERB_NAME}" "" "${VERB_TEXT}"
  WriteRegStr HKCU "Software\Classes\${CLASS}\shell\${VERB_NAME}" "Icon" "$INSTDIR\zentrel.exe,0"
  WriteRegStr HKCU "Software\Classes\${CLASS}\shell\${VERB_NAME}\command" "" '"$INSTDIR\zentrel.exe" "${ARGUMENT}"'
!macroend

Section "Zentrel"
  SectionIn RO
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "/oname=zentrel.exe" "${EXE}"
  File "/oname=LICENSE.txt" "${LICENSE}"
  File "/oname=读我.txt" "${README}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\Zentrel.lnk" "$INSTDIR\zentrel.exe" "" "$INSTDIR\zentrel.exe" 0

  ; %V is the folder itself for a folder and for a folder's background; %1 the file for a file.
  !insertmacro WriteVerb "Directory" "%V"
  !insertmacro WriteVerb "Directory\Background" "%V"
  !insertmacro WriteVerb "*" "%1"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Zentrel"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Morlix"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\zentrel.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0

  ; Explorer rereads the verbs and icons now rather than at the next logon.
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Delete "$INSTDIR\zentrel.exe"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\读我.txt"
  Delete "$INSTDIR\uninstall.exe"
  ; Only if empty: whatever the user put there is theirs.
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Zentrel.lnk"
  DeleteRegKey HKCU "Software\Classes\Directory\shell\${VERB_NAME}"
  DeleteRegKey HKCU "Software\Classes\Directory\Background\shell\${VERB_NAME}"
  DeleteRegKey HKCU "Software\Classes\*\shell\${VERB_NAME}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd
