#!/usr/bin/env bash
# One file larger than the 32-bit program's whole address space, through the real dialog under
# Wine: its finds at the very start, in the middle and at the very end must all be found, and
# all be replaced with every other byte kept, while the program's peak resident memory stays
# bounded. Too slow for CI (it writes the file twice); run by hand:
#
#   bash bench/dialog_large.sh [--gib N] [win32|win64]      (default: 3 GiB, win32)
#
# Prints the time and peak memory of each run, and exits 1 when a result is wrong.
set -euo pipefail
cd "$(dirname "$0")/.."
gib=3
arch=win32
while [ $# -gt 0 ]; do
  case "$1" in
    --gib) gib="$2"; shift 2 ;;
    win32|win64) arch="$1"; shift ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
dir="build/bench-$arch"
work="$PWD/build/bench-large-work"

if [ -z "${ZENTREL_IN_WINE:-}" ]; then
  case "$arch" in win32) tc=cmake/mingw-i686.cmake ;; win64) tc=cmake/mingw-x86_64.cmake ;; esac
  cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$tc" -DCMAKE_BUILD_TYPE=Release \
    -DZENTREL_BENCH=ON "-DZENTREL_SKIP_TEST_LAYERS=platform;framework;textfile;engine;reliability;uikit;app" \
    >/dev/null
  ninja -C "$dir" -j2 dialog_bench >/dev/null
  ZENTREL_IN_WINE=1 exec scripts/with-wine "$dir" bash "$0" --gib "$gib" "$arch"
fi

rm -rf "$work" && mkdir -p "$work/tree"
file="$work/tree/big.txt"
# make|check TOKEN FILE [TAIL]: the file of N GiB of CR LF lines with TOKEN as its first bytes,
# in a line at its middle and as its last bytes; check compares FILE with it, followed by TAIL,
# byte for byte.
gen() {
  python3 - "$@" "$gib" <<'EOF'
import sys
mode, token, path = sys.argv[1], sys.argv[2].encode(), sys.argv[3]
tail, gib = (sys.argv[4].encode(), int(sys.argv[5])) if len(sys.argv) > 5 else (b"", int(sys.argv[4]))
tail = tail.replace(b"\\r", b"\r").replace(b"\\n", b"\n")
size = gib << 30
line = b"%08d the quick brown fox jumps over the lazy dog; plain text, nothing to find here\r\n"
block = b"".join(line % i for i in range(12000))
pieces, done = [], 0
def chunks():
    pos = 0
    while pos < size:
        n = min(len(block), size - pos)
        c = bytearray(block[:n])
        if pos == 0:
            c[:len(token)] = token
        if pos <= size // 2 < pos + n:
            at = size // 2 - pos
            c[at:at + len(token)] = token
        if pos + n == size:
            c[n - len(token):] = token
        yield bytes(c)
        pos += n
if mode == "make":
    with open(path, "wb") as f:
        for c in chunks():
            f.write(c)
else:
    with open(path, "rb") as f:
        for i, c in enumerate(chunks()):
            got = f.read(len(c))
            if got != c:
                sys.exit("differs in block %d" % i)
        if f.read() != tail:
            sys.exit("its end differs")
EOF
}
gen make ZentrelNeedle "$file"
echo "== $arch: $(stat -c %s "$file") bytes in one file"
wtree="$(winepath -w "$work/tree")"
# run MODE PEER_MS: one run through the dialog under the clock, with the peak resident memory
# and the time against the host peer's.
run() {
  /usr/bin/time -f "peak_kib %M" -o "$work/time" wine "$dir/bench/dialog_bench.exe" dialog "$wtree" "$1" \
    | tr -d '\r' >"$work/out" || true
  local ms; ms=$(awk '{for (i = 1; i < NF; i++) if ($i == "ms") print $(i + 1)}' "$work/out")
  echo "  $1: $(cat "$work/out") $(cat "$work/time") vs_peer $(awk -v a="$ms" -v b="$2" 'BEGIN {printf "%.2fx", a / b}')"
  grep -q ' ok 1' "$work/out" || { echo "run failed" >&2; exit 1; }
  grep -q ' results 3 ' "$work/out" || { echo "expected 3 finds" >&2; exit 1; }
}
# A peer for scale, on the host in the same sitting: reading the file, and copying it once.
peer() { local t0 t1; t0=$(date +%s%N); "$@" >/dev/null; t1=$(date +%s%N); echo $(( (t1 - t0) / 1000000 )); }
read_ms=$(peer cat "$file")
copy_ms=$(peer bash -c "cp '$file' '$work/copy' && sync")
rm -f "$work/copy"
echo "  host peers: cat ${read_ms} ms, cp + sync ${copy_ms} ms"
run find "$read_ms"
gen check ZentrelNeedle "$file" || { echo "a find-only run changed the file" >&2; exit 1; }
echo "  find-only left the file as it was"
run replace "$copy_ms"
# A rewritten file ends its last line with CR LF, as every other.
gen check ZentrelThread "$file" '\r\n' || { echo "the replaced file is not as expected" >&2; exit 1; }
echo "  replace: every find replaced, every other byte kept"
rm -rf "$work"
