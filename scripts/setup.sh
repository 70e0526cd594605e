#!/usr/bin/env bash
# Installs what the builds and their tests need, from Debian's archive only, then checks that every
# command the scripts call is really there. Idempotent: a package already present is not fetched
# again, and a machine that has everything needs neither root nor the network.
set -euo pipefail

# wine is the package with the `wine` command (wine64 alone has only the 64-bit loader);
# wine32:i386 lets the same prefix run the shipped 32-bit program through WoW64. nsis builds the
# installer.
pkgs=(
  cmake ninja-build g++ clang libclang-rt-14-dev
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
  wine wine64 wine32:i386 xvfb xauth locales fonts-wqy-microhei googletest python3 nsis
)

as_root() {
  [ "$(id -u)" = 0 ] || { echo "setup: run as root to $*" >&2; exit 1; }
}

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  as_root "install: ${missing[*]}"
  # Without i386 among dpkg's architectures apt knows no wine32:i386 at all.
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Wine gives ANSI code page 936 only when the glibc locale exists.
has_zh_locale() { locale -a 2>/dev/null | grep -qi '^zh_CN\.utf-\?8$'; }
if ! has_zh_locale; then
  as_root "generate zh_CN.UTF-8"
  sed -i 's/^# *\(zh_CN.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^zh_CN.UTF-8 UTF-8' /etc/locale.gen || echo 'zh_CN.UTF-8 UTF-8' >> /etc/locale.gen
  locale-gen >/dev/null
fi

# A package can be "installed" and still not give the command a script runs (wine64 without wine
# was exactly that), so the check is on the commands themselves.
need=(
  wine wineserver wineboot Xvfb
  x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-windres
  i686-w64-mingw32-g++-posix i686-w64-mingw32-windres
  cmake ninja g++ clang++ python3 makensis
)
absent=()
for c in "${need[@]}"; do
  command -v "$c" >/dev/null 2>&1 || absent+=("$c")
done
# The 32-bit half of Wine is a loader of its own; without it 32-bit programs cannot start at all.
[ -e /usr/lib/wine/wine ] || absent+=("32-bit Wine (/usr/lib/wine/wine from wine32:i386)")
[ -f /usr/src/googletest/CMakeLists.txt ] || absent+=("GoogleTest sources (/usr/src/googletest)")
has_zh_locale || absent+=("locale zh_CN.UTF-8")
if [ "${#absent[@]}" -gt 0 ]; then
  echo "setup: missing after installing: $(IFS=,; echo "${absent[*]}" | sed 's/,/, /g')" >&2
  exit 1
fi
