#!/usr/bin/env bash
# The installer as a Windows user meets it, in a Wine prefix of its own made fresh for the run:
# an older version installed silently, then this one over it; the files, the Start-menu shortcut,
# the entry in the installed-programs list and the three context-menu verbs checked; the installed
# program started as the folder verb starts it, on a folder whose name has a blank and Chinese
# characters; then the uninstaller, after which nothing it added is left and the data folder is
# untouched. Needs a display (scripts/with-wine gives one).
#
# installer_test.sh SETUP OLD_SETUP APP_PROBE VERSION WORK_DIR
set -u
setup=$1 old_setup=$2 probe=$3 version=$4 work=$5

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
expect_eq() {  # what, got, want
  if [ "$2" = "$3" ]; then echo "ok: $1 = $2"; else fail "$1 is '$2', expected '$3'"; fi
}

rm -rf "$work"
mkdir -p "$work"
export WINEPREFIX="$work/prefix"
export WINEDEBUG=-all
# winemenubuilder would copy the shortcut into the host's own menus.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
wineserver_bin=$(command -v wineserver || echo /usr/lib/wine/wineserver)
cleanup() { "$wineserver_bin" -k 2>/dev/null; true; }
trap cleanup EXIT

wineboot -i >/dev/null 2>&1 </dev/null
winpath() { wine cmd /c echo "$1" 2>/dev/null </dev/null | tr -d '\r'; }
local_win=$(winpath '%LOCALAPPDATA%')
appdata_win=$(winpath '%APPDATA%')
local_unix=$(winepath -u "$local_win" 2>/dev/null)
appdata_unix=$(winepath -u "$appdata_win" 2>/dev/null)
[ -d "$local_unix" ] || { echo "FAIL: no local application-data folder in the fresh prefix ($local_win)"; exit 1; }
inst_win="$local_win\\Programs\\Zentrel"
inst_unix="$local_unix/Programs/Zentrel"
lnk="$appdata_unix/Microsoft/Windows/Start Menu/Programs/Zentrel.lnk"
uninstall_key='Software\Microsoft\Windows\CurrentVersion\Uninstall\Zentrel'
probe() {  # prints what the probe printed; returns the probe's own exit status
  local rc
  wine "$probe" "$@" >"$work/probe.out" 2>/dev/null </dev/null
  rc=$?
  tr -d '\r' <"$work/probe.out"
  return $rc
}

# The user's data folder from earlier use: a summary and an undo journal.
mkdir -p "$local_unix/Morlix/undo/shelf-0"
printf 'File:\\a.txt Line:1\r\n' >"$local_unix/Morlix/findresult.txt"
printf 'journal' >"$local_unix/Morlix/undo/index"
printf 'old bytes' >"$local_unix/Morlix/undo/shelf-0/1"
data_before=$(cd "$local_unix/Morlix" && find . -type f -exec sha256sum {} + | sort)

# Wine runs everything as administrator, so an installer that asked for elevation would install
# here all the same: its manifest has to say it runs as the user who starts it.
if grep -aq 'level="asInvoker"' "$setup" && ! grep -aq 'level="requireAdministrator"' "$setup"; then
  echo "ok: the installer asks for no elevation (asInvoker)"
else
  fail "the installer's manifest does not run it as the invoking user"
fi

wine "$old_setup" /S </dev/null >/dev/null 2>&1
expect_eq "version after installing the older one" "$(probe reg "$uninstall_key" DisplayVersion)" 0.9.0
wine "$setup" /S </dev/null >/dev/null 2>&1
expect_eq "version after the upgrade" "$(probe reg "$uninstall_key" DisplayVersion)" "$version"

# One entry in the installed-programs list, in either hive.
entries=0
for hive in HKCU HKLM; do
  n=$(wine reg query "$hive\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall" /s 2>/dev/null </dev/null |
      tr -d '\r' | grep -cE 'DisplayName\s+REG_SZ\s+Zentrel$')
  entries=$((entries + n))
done
expect_eq "entries named Zentrel in the installed-programs list" "$entries" 1
expect_eq "entry's name" "$(probe reg "$uninstall_key" DisplayName)" Zentrel
expect_eq "entry's publisher" "$(probe reg "$uninstall_key" Publisher)" Morlix
expect_eq "entry's icon" "$(probe reg "$uninstall_key" DisplayIcon)" "$inst_win\\zentrel.exe,0"
expect_eq "entry's uninstall command" "$(probe reg "$uninstall_key" UninstallString)" "\"$inst_win\\uninstall.exe\""
size_kb=$(probe reg "$uninstall_key" EstimatedSize)
exe_kb=$(( $(stat -c %s "$inst_unix/zentrel.exe" 2>/dev/null || echo 0) / 1024 ))
if [ "${size_kb:-0}" -ge "$exe_kb" ] && [ "$exe_kb" -gt 0 ]; then echo "ok: entry's size ${size_kb} KB"; else
  fail "entry's size '${size_kb}' KB, the program alone is ${exe_kb} KB"; fi

files=$(cd "$inst_unix" 2>/dev/null && ls -A | LC_ALL=C sort | tr '\n' ' ')
expect_eq "installed files" "$files" "LICENSE.txt uninstall.exe zentrel.exe 读我.txt "
if [ -f "$lnk" ] && grep -aq 'Zentrel\\zentrel.exe' "$lnk"; then echo "ok: Start-menu shortcut to the program"; else
  fail "no Start-menu shortcut to the program at $lnk"; fi

verb='用 Zentrel 批量查找替换'
for spec in 'Directory|%V' 'Directory\Background|%V' '*|%1'; do
  class=${spec%%|*} arg=${spec#*|}
  key="Software\\Classes\\$class\\shell\\Zentrel"
  expect_eq "verb on $class" "$(probe reg "$key")" "$verb"
  expect_eq "command on $class" "$(probe reg "$key\\command")" "\"$inst_win\\zentrel.exe\" \"$arg\""
done

# The program as the folder verb starts it, and as the background verb does.
mkdir -p "$WINEPREFIX/drive_c/测试 目录/批量 替换"
target='C:\测试 目录\批量 替换'
for class in 'Directory' 'Directory\Background'; do
  if probe launch "Software\\Classes\\$class\\shell\\Zentrel" "$target"; then
    echo "ok: started from the $class verb, the dialog shows the path and its last part"
  else
    fail "started from the $class verb, the dialog does not show the path as a drop would"
  fi
done

# The uninstaller returns at once and goes on from a copy of itself: wait for its effect.
wine "$inst_unix/uninstall.exe" /S </dev/null >/dev/null 2>&1
for _ in $(seq 1 120); do
  [ ! -e "$inst_unix" ] && ! probe reg "$uninstall_key" >/dev/null && break
  sleep 0.5
done
[ ! -e "$inst_unix" ] && echo "ok: program folder removed" || fail "left behind: $(ls -A "$inst_unix" | tr '\n' ' ')"
[ ! -e "$lnk" ] && echo "ok: shortcut removed" || fail "the Start-menu shortcut is left"
for key in "$uninstall_key" 'Software\Classes\Directory\shell\Zentrel' \
           'Software\Classes\Directory\Background\shell\Zentrel' 'Software\Classes\*\shell\Zentrel'; do
  probe reg "$key" >/dev/null
  [ $? = 2 ] && echo "ok: removed $key" || fail "key left: $key"
done
data_after=$(cd "$local_unix/Morlix" 2>/dev/null && find . -type f -exec sha256sum {} + | sort)
if [ "$data_after" = "$data_before" ]; then
  echo "ok: the data folder Morlix keeps its $(wc -l <<<"$data_before") files, unchanged"
else
  fail "the data folder Morlix changed: before: $data_before; after: $data_after"
fi

if [ "$failures" = 0 ]; then
  rm -rf "$work"
  echo "installer test: all checks passed"
  exit 0
fi
echo "installer test: $failures checks failed (the prefix is kept in $work)"
exit 1
