#!/usr/bin/env bash
# Installs the Debian package on a fresh Debian 12 root and uses it there as a
# user of the package would: the package with its dependencies by apt, the C
# example compiled with pkg-config and run on the virtual box, the Python
# example on the installed module, `man trvtool`. Needs root and the network,
# and some minutes; not run by CI.
#
#   scripts/check_deb_on_clean_root.sh [package.deb] [root folder]
# Without a package, cpack makes one in build-release (or build). The root
# folder (default /tmp/deb12) is made with debootstrap unless it holds one
# already.
set -euo pipefail
cd "$(dirname "$0")/.."
deb="${1:-}"
root="${2:-/tmp/deb12}"
[ "$(id -u)" -eq 0 ] || { echo "check_deb_on_clean_root.sh: needs root (debootstrap, chroot)" >&2; exit 2; }

if [ -z "$deb" ]; then
  build=build
  [ -f build-release/CMakeCache.txt ] && build=build-release
  cmake --build "$build" -j "$(nproc)" >/dev/null
  (cd "$build" && cpack -G DEB >/dev/null)
  deb=$(ls "$build"/trvcard_*.deb)
fi
echo "package: $deb"
dpkg-deb -f "$deb" Package Version Depends

if [ ! -x "$root/usr/bin/apt-get" ]; then
  command -v debootstrap >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap
  debootstrap bookworm "$root" http://deb.debian.org/debian >/dev/null
fi
cp "$deb" "$root/tmp/trvcard.deb"
mount -t proc proc "$root/proc"
trap 'umount "$root/proc"' EXIT

chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root /bin/bash -euo pipefail -c '
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq build-essential pkg-config python3 man-db >/dev/null
  apt-get install -y -qq --reinstall /tmp/trvcard.deb >/dev/null
  echo "installed: $(dpkg-query -W trvcard)"
  echo "pkg-config: $(pkg-config --cflags --libs trvcard)"
  examples=/usr/share/doc/trvcard/examples
  cd /tmp
  cc -std=c99 -Wall -Wextra -pedantic -Werror -o trv_events "$examples/c/trv_events.c" \
     $(pkg-config --cflags --libs trvcard)
  ldd trv_events | grep libtrvcard
  export TRV_BOX=sim TRV_SPEAKER=/tmp/speaker.wav
  ./trv_events 10 >c.txt 2>&1
  python3 "$examples/python/trv_events.py" 10 >python.txt 2>&1
  for out in c.txt python.txt; do
    for line in "line 0: ring" "line 0: caller ID time=03151230 number=5551234 name=VIRTUAL BOX" \
                "line 0: off hook" "line 0: key 1" "line 0: key #"; do
      grep -qxF "$line" "$out" || { cat "$out"; echo "$out: no \"$line\""; exit 1; }
    done
    echo "$out: rings, caller ID, off hook, keys 1 .. #"
  done
  man -P cat trvtool 2>/dev/null | grep -m1 -A1 "^NAME"
'
echo "the package installs on a clean Debian 12 root and its examples build and run there"
