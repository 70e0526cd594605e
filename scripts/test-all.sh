#!/usr/bin/env bash
# Builds every build and runs every test: native (plain, then AddressSanitizer and
# UndefinedBehaviorSanitizer), a short libFuzzer run, the 64-bit Windows build under Wine, and the
# shipped 32-bit build (Release, warnings are errors) with its test programs under Wine; that build
# also makes what users download, the installer and the portable zip, and its tests install them in
# a fresh Wine prefix. Ends with one line "N passed, N failed", plus ", N skipped" when a machine
# cannot run a stage's tests.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${ZENTREL_JOBS:-2}
fuzz_seconds=${ZENTREL_FUZZ_SECONDS:-60}

bash scripts/setup.sh || exit 1

passed=0
failed=0
skipped=0
status=0

# ctest prints "NN% tests passed, F tests failed out of T".
tally() {
  local log=$1 line t f
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  if [ -z "$line" ]; then failed=$((failed + 1)); status=1; return; fi
  f=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
  t=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$line")
  passed=$((passed + t - f))
  failed=$((failed + f))
  [ "$f" = 0 ] || status=1
}

stage() { echo; echo "==== $* ===="; }

build() {  # dir, cmake args...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
  ninja -C "$dir" -j"$jobs" 2>&1 | tail -n 25
  return "${PIPESTATUS[0]}"
}

mkdir -p build

stage "native build and tests"
if build build/native -DCMAKE_BUILD_TYPE=RelWithDebInfo; then
  (cd build/native && ctest --output-on-failure -j"$jobs") 2>&1 | tee build/native.test.log
  tally build/native.test.log
else failed=$((failed + 1)); status=1; fi

stage "native tests under AddressSanitizer and UndefinedBehaviorSanitizer"
if build build/asan -DCMAKE_BUILD_TYPE=Debug -DZENTREL_SANITIZE=ON; then
  (cd build/asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
     ctest --output-on-failure -j"$jobs") 2>&1 | tee build/asan.test.log
  tally build/asan.test.log
else failed=$((failed + 1)); status=1; fi

if [ -f fuzz/CMakeLists.txt ]; then
  stage "fuzzing (${fuzz_seconds} s per target)"
  if build build/fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZENTREL_FUZZ=ON -DZENTREL_TESTS=OFF; then
    for target in build/fuzz/fuzz/*_fuzz; do
      [ -x "$target" ] || continue
      name=$(basename "$target")
      # Seeds: fuzz/corpus/<name without _fuzz>, or the name's first word.
      corpus="fuzz/corpus/${name%_fuzz}"
      [ -d "$corpus" ] || corpus="fuzz/corpus/${name%%_*}"
      work=$(mktemp -d)
      seeds=()
      [ -d "$corpus" ] && seeds=("$corpus")
      if "$target" -max_total_time="$fuzz_seconds" -max_len=4096 -rss_limit_mb=2048 "$work" "${seeds[@]}" \
           >"build/$name.log" 2>&1; then
        passed=$((passed + 1)); echo "$name: no failure in ${fuzz_seconds} s"
      else
        failed=$((failed + 1)); status=1; echo "$name: FAILED"; tail -n 40 "build/$name.log"
      fi
      rm -rf "$work"
    done
  else failed=$((failed + 1)); status=1; fi
fi

stage "64-bit Windows build, tests under Wine"
if build build/win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake; then
  scripts/with-wine build/win64 bash -c 'cd build/win64 && ctest --output-on-failure' 2>&1 | tee build/win64.test.log
  tally build/win64.test.log
else failed=$((failed + 1)); status=1; fi

# The 32-bit test programs need a kernel that runs 32-bit code. One tiny 32-bit Windows program
# tells; when it does not run, the 32-bit loader of Wine itself tells whether the kernel is the
# reason (the stage is skipped) or something this script should have set up (the stage fails).
wine32_loader=${ZENTREL_WINE32_LOADER:-/usr/lib/wine/wine}
probe32() {  # build dir
  local dir=$1 out rc
  mkdir -p "$dir/probe32"
  printf '%s\n' 'int main() { return sizeof(void*) == 4 ? 32 : 1; }' >"$dir/probe32/probe32.cpp"
  i686-w64-mingw32-g++-posix -static -o "$dir/probe32/probe32.exe" "$dir/probe32/probe32.cpp" ||
    { echo "32-bit probe: cannot compile"; return 2; }
  scripts/with-wine "$dir" scripts/wine-run "$dir/probe32/probe32.exe" >"$dir/probe32/run.log" 2>&1
  rc=$?
  [ "$rc" = 32 ] && return 0
  out=$("$wine32_loader" --version 2>&1)
  if [ $? = 126 ] || grep -qi 'exec format error' <<<"$out"; then
    echo "32-bit probe: this kernel cannot run 32-bit programs ($wine32_loader: ${out##*: }); 32-bit tests skipped"
    return 1
  fi
  echo "32-bit probe: a 32-bit Windows program under Wine ended with $rc, not 32, though Wine's own 32-bit loader runs:"
  tail -n 20 "$dir/probe32/run.log"
  return 2
}

stage "32-bit Windows build, the shipped program (Release, warnings are errors), tests under Wine"
if build build/win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release \
     -DCMAKE_CXX_FLAGS=-Werror; then
  probe32 build/win32
  case $? in
    0)
      scripts/with-wine build/win32 bash -c 'cd build/win32 && ctest --output-on-failure' 2>&1 | tee build/win32.test.log
      tally build/win32.test.log ;;
    1)
      n=$(cd build/win32 && ctest -N | sed -nE 's/^Total Tests: ([0-9]+)$/\1/p')
      skipped=$((skipped + ${n:-1})) ;;
    *) failed=$((failed + 1)); status=1 ;;
  esac
else failed=$((failed + 1)); status=1; echo "32-bit build: FAILED"; fi
for package in build/win32/packaging/Zentrel-*-setup.exe build/win32/packaging/Zentrel-*-portable.zip; do
  [ -f "$package" ] && echo "package: $package ($(stat -c %s "$package") bytes)"
done

echo
if [ "$skipped" -gt 0 ]; then
  echo "$passed passed, $failed failed, $skipped skipped"
else
  echo "$passed passed, $failed failed"
fi
exit $status
