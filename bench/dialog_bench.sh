#!/usr/bin/env bash
# The whole program as the user meets it, under Wine: a run of the real dialog from the click on
# 执行 to the bar at 999 (bench/dialog_bench.cpp), against the floor of the same work without
# any of ours (bench/walkread.c: walk, read, for a replace also write and swap, and the same
# number of cross-thread notifications), on the 1x tree of the benchmarks. Program and floor
# runs alternate; each figure is the median of the rounds, and only the ratio counts, since
# the absolute times move with the machine's load.
#
#   bash bench/dialog_bench.sh [--rounds N] [--breakdown] [--same-volume] [win32|win64 ...]
#
# Both builds by default, the shipped 32-bit one first. --breakdown adds, in the same rounds,
# the engine with its notifications going to a bare window and going nowhere, and the floor
# without notifications, and the run's number of progress messages alone, sent to the dialog and
# to a bare window, so the cost of the dialog and of the messages can be told apart.
set -euo pipefail
# A step that fails ends the script: it says which, rather than leave a table missing.
trap 'echo "dialog_bench.sh: the step at line $LINENO failed (exit $?)" >&2' ERR
cd "$(dirname "$0")/.."
rounds=3
breakdown=0
same_volume=0
archs=()
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds="$2"; shift 2 ;;
    --breakdown) breakdown=1; shift ;;
    --same-volume) same_volume=1; shift ;;
    win32|win64) archs+=("$1"); shift ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
[ ${#archs[@]} -gt 0 ] || archs=(win32 win64)

work="$PWD/build/bench-dialog-work"
mkdir -p "$work"

if [ -z "${ZENTREL_IN_WINE:-}" ]; then
  for arch in "${archs[@]}"; do
    case "$arch" in win32) tc=cmake/mingw-i686.cmake ;; win64) tc=cmake/mingw-x86_64.cmake ;; esac
    dir="build/bench-$arch"
    cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$tc" -DCMAKE_BUILD_TYPE=Release \
      -DZENTREL_BENCH=ON "-DZENTREL_SKIP_TEST_LAYERS=platform;framework;textfile;engine;reliability;uikit;app" \
      >/dev/null
    ninja -C "$dir" -j2 dialog_bench walkread >/dev/null
  done
  for arch in "${archs[@]}"; do
    ZENTREL_IN_WINE="$arch" scripts/with-wine "build/bench-$arch" bash "$0" --rounds "$rounds" \
      $([ "$breakdown" = 1 ] && echo --breakdown) $([ "$same_volume" = 1 ] && echo --same-volume) "$arch"
  done
  exit 0
fi

arch="$ZENTREL_IN_WINE"
bin="build/bench-$arch/bench"
tree="$work/tree1x"
# The replace runs work on a copy: by default on the host's drive, another volume than the data
# folder (C:), where the undo journal keeps old contents by copying; --same-volume puts the copy
# on C:, where they are kept by renaming, as on a machine with one drive.
copy="$work/copy"
[ "$same_volume" = 1 ] && copy="$WINEPREFIX/drive_c/zentrel-bench-copy"
wtree="$(winepath -w "$tree" 2>/dev/null)"
wcopy="$(winepath -w "$copy" 2>/dev/null)"
needle=ZentrelNeedle

wine "$bin/dialog_bench.exe" tree "$wtree" || { echo "cannot make the tree" >&2; exit 1; }
cat $(find "$tree" -type f) >/dev/null
fresh() { rm -rf "$copy" && cp -r "$tree" "$copy" && sync; }
# The undo journal in the prefix's data folder, and the one a run set aside.
drop_journal() {
  local d
  for d in "$WINEPREFIX"/drive_c/users/*/AppData/Local/Morlix; do rm -rf "$d/undo" "$d/undo.old"; done
}

# field NAME LINE: the value after NAME in a line of name-value pairs.
field() { awk -v k="$1" '{for (i = 1; i < NF; i++) if ($i == k) {print $(i + 1); exit}}' <<<"$2"; }
declare -A samples
note() { samples[$1]="${samples[$1]:-} $2"; }
ours() {  # KIND DIR MODE [ARG]
  local line
  line="$(wine "$bin/dialog_bench.exe" "$@" | tr -d '\r')"
  [ "$(field ok "$line")" = 1 ] || { echo "run failed: $line" >&2; exit 1; }
  echo "$line"
}
# pair NAME OURS FLOOR: one round's own ratio, taken from two runs next to each other.
pair() { note "$1" "$(awk -v a="$2" -v b="$3" 'BEGIN {printf "%.3f", a / b}')"; }
floor() {
  local line
  line="$(wine "$bin/walkread.exe" "$@" "$needle" | tr -d '\r')"
  [ -n "$(field ms "$line")" ] || { echo "floor run failed: $line" >&2; exit 1; }
  echo "$line"
}

echo "== $arch: $(du -sb "$tree" | cut -f1) bytes, $(find "$tree" -type f | wc -l) files, $rounds rounds"
for r in $(seq 1 "$rounds"); do
  o="$(ours dialog "$wtree" find)"; note find_ours "$(field ms "$o")"; echo "  find dialog: $o"
  l="$(floor --notify "$wtree")"; note find_floor "$(field ms "$l")"; echo "  find floor:  $l"
  pair find_pair "$(field ms "$o")" "$(field ms "$l")"
  # The first replace finds no journal of an earlier run; the second finds the first one's.
  fresh; drop_journal; o="$(ours dialog "$wcopy" replace)"; note repl_ours "$(field ms "$o")"; echo "  repl dialog: $o"
  fresh; l="$(floor --write --notify "$wcopy")"; note repl_floor "$(field ms "$l")"; echo "  repl floor:  $l"
  pair repl_pair "$(field ms "$o")" "$(field ms "$l")"
  fresh; p="$(ours dialog "$wcopy" replace)"; note repl_prev "$(field ms "$p")"; echo "  repl dialog, journal of the last run there: $p"
  pair repl_prev_pair "$(field ms "$p")" "$(field ms "$l")"
  if [ "$breakdown" = 1 ]; then
    l="$(ours engine "$wtree" find)"; note find_engine "$(field ms "$l")"; echo "  find engine: $l"
    l="$(ours engine "$wtree" find --no-notify)"; note find_silent "$(field ms "$l")"; echo "  find engine, no notify: $l"
    l="$(floor "$wtree")"; note find_floor_silent "$(field ms "$l")"; echo "  find floor, no notify: $l"
    fresh; l="$(ours engine "$wcopy" replace)"; note repl_engine "$(field ms "$l")"; echo "  repl engine: $l"
    fresh; l="$(ours engine "$wcopy" replace --no-notify)"; note repl_silent "$(field ms "$l")"; echo "  repl engine, no notify: $l"
    fresh; l="$(floor --write "$wcopy")"; note repl_floor_silent "$(field ms "$l")"; echo "  repl floor, no notify: $l"
    steps="$(field steps "$o")"
    m="$(ours messages "$steps")"; echo "  $steps messages to the dialog: $m"
    l="$(ours messages "$steps" --bare)"; echo "  $steps messages to a bare window: $l"
    pair msg_pair "$(field ms "$m")" "$(field ms "$l")"
  fi
done
rm -rf "$copy"

median() { tr ' ' '\n' <<<"${samples[$1]}" | grep . | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
ratio() { awk -v a="$(median "$1")" -v b="$(median "$2")" 'BEGIN {printf "%.2f", a / b}'; }
secs() { awk -v a="$(median "$1")" 'BEGIN {printf "%.2f", a / 1000}'; }
echo
# Under a changing load the rounds' own ratios (program and floor run back to back) say more
# than the ratio of the medians; both are shown.
echo "| $arch | ours s | floor s | ours / floor | median of the rounds' ratios | rounds' ratios |"
echo "|---|---|---|---|---|---|"
echo "| find-only | $(secs find_ours) | $(secs find_floor) | $(ratio find_ours find_floor)x | $(median find_pair)x |${samples[find_pair]} |"
echo "| replace | $(secs repl_ours) | $(secs repl_floor) | $(ratio repl_ours repl_floor)x | $(median repl_pair)x |${samples[repl_pair]} |"
echo "| replace, last run's journal there | $(secs repl_prev) | $(secs repl_floor) | $(ratio repl_prev repl_floor)x | $(median repl_prev_pair)x |${samples[repl_prev_pair]} |"
if [ "$breakdown" = 1 ]; then
  echo
  echo "| $arch, each against the floor with notifications | find-only | replace |"
  echo "|---|---|---|"
  echo "| through the dialog | $(ratio find_ours find_floor)x | $(ratio repl_ours repl_floor)x |"
  echo "| engine, notifications to a bare window | $(ratio find_engine find_floor)x | $(ratio repl_engine repl_floor)x |"
  echo "| engine, no notifications | $(ratio find_silent find_floor)x | $(ratio repl_silent repl_floor)x |"
  echo "| floor, no notifications | $(ratio find_floor_silent find_floor)x | $(ratio repl_floor_silent repl_floor)x |"
  echo
  echo "Progress messages alone, as many as a run sends, to the dialog against a bare window that only"
  echo "answers: median $(median msg_pair)x (rounds:${samples[msg_pair]})."
fi
