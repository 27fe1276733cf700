#!/usr/bin/env bash
# Uses the installed project as an integrator would, on the virtual box:
# installs a build into a temporary prefix, compiles the C example there with
# pkg-config against that prefix alone and runs it through the demo, builds
# the CMake example with find_package(trvcard), runs the Python example on the
# installed module and library, and makes the Debian package. Each example
# must print the demo's hook changes, rings, keys 1 2 3 # and caller ID. The
# installed trvrecord then logs the demo's first call.
#
#   scripts/check_install.sh [build folder]
# The folder defaults to build-release when it exists, else build; it is
# configured (Release, no benchmarks) when it does not exist yet.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
build="${1:-}"
if [ -z "$build" ]; then
  if [ -f build-release/CMakeCache.txt ]; then build=build-release; else build=build; fi
fi
if [ ! -f "$build/CMakeCache.txt" ]; then
  scripts/build.sh "$build" -DTRV_BENCH=OFF -DCMAKE_BUILD_TYPE=Release
else
  cmake --build "$build" -j "$(nproc)" >/dev/null
fi
build=$(cd "$build" && pwd)

work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
pc_file=$(find "$prefix" -name trvcard.pc)
libdir=$(dirname "$(dirname "$pc_file")")
examples=$(find "$prefix" -type d -path '*/examples' | head -n 1)
python_dir=$(dirname "$(find "$prefix" -name trvcard.py)")
echo "installed into $prefix (library in ${libdir#"$prefix"/}, examples in ${examples#"$prefix"/})"

fail() { echo "check_install: $*" >&2; exit 1; }

# The events the demo's first 16 seconds must show (line 0: rings at 2 s and
# 5.5 s with the caller ID between, answered at 7.5 s, keys at 8.5 s, on hook
# at 14.5 s).
expected=(
  "line 0: on hook"
  "line 0: ring"
  "line 0: caller ID time=03151230 number=5551234 name=VIRTUAL BOX"
  "line 0: off hook"
  "line 0: key 1"
  "line 0: key 2"
  "line 0: key 3"
  "line 0: key #"
  "trvcard 1.0.0"
)
check_events() {  # $1: what ran, $2: its output
  for line in "${expected[@]}"; do
    grep -qxF "$line" "$2" || { cat "$2"; fail "$1 did not print \"$line\""; }
  done
  # The call ends on hook again.
  [ "$(grep -c -xF 'line 0: on hook' "$2")" -ge 2 ] || { cat "$2"; fail "$1: no hang-up"; }
  # One line per ring: line 0 rings twice, line 1 once.
  [ "$(grep -c -xF 'line 0: ring' "$2")" -eq 2 ] || { cat "$2"; fail "$1: not two rings on line 0"; }
  grep -qE '^monitor packets: [1-9][0-9]*$' "$2" || { cat "$2"; fail "$1 got no monitor packets"; }
  echo "$1: hook changes, rings, keys 1 2 3 #, caller ID 5551234 / VIRTUAL BOX, monitor packets"
}

# C with pkg-config, seeing only the temporary prefix.
export PKG_CONFIG_PATH="$libdir/pkgconfig" PKG_CONFIG_LIBDIR="$libdir/pkgconfig"
mkdir -p "$work/c" "$work/python"
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -pedantic -Werror -o "$work/c/trv_events" "$examples/c/trv_events.c" \
  $(pkg-config --cflags --libs trvcard)
LD_LIBRARY_PATH="$libdir" ldd "$work/c/trv_events" | grep -F "$libdir/libtrvcard.so.1" >/dev/null ||
  fail "the C example does not load the installed library"

# The C and Python examples play the demo side by side, each on a virtual box
# of its own.
export TRV_BOX=sim TRV_SPEAKER=/dev/null
unset TRV_SIM_SCENARIO
(cd "$work/c" && LD_LIBRARY_PATH="$libdir" ./trv_events 16 >out.txt 2>&1) &
c_run=$!
(cd "$work/python" && PYTHONPATH="$python_dir" TRVCARD_LIBRARY="$libdir/libtrvcard.so.1" \
   python3 "$examples/python/trv_events.py" 16 >out.txt 2>&1) &
python_run=$!

# Meanwhile: the CMake example against the prefix, and the Debian package.
cmake -S "$examples/cmake" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake" >/dev/null
[ -x "$work/cmake/trv_events" ] || fail "the CMake example did not build"
echo "CMake example: built with find_package(trvcard)"
(cd "$build" && cpack -G DEB -B "$work/deb" >/dev/null)
deb=$(find "$work/deb" -maxdepth 1 -name 'trvcard_*.deb')
[ -n "$deb" ] || fail "cpack made no Debian package"
dpkg-deb -f "$deb" Depends | grep libasound2 >/dev/null || fail "the package does not depend on libasound2"
dpkg-deb -c "$deb" | grep '/libtrvcard\.so\.1\.0\.0$' >/dev/null || fail "the package lacks the library"
dpkg-deb -c "$deb" | grep '/usr/bin/trvrecord$' >/dev/null || fail "the package lacks trvrecord"
dpkg-deb -c "$deb" | grep '/lib/systemd/system/trvrecord\.service$' >/dev/null ||
  fail "the package lacks trvrecord's systemd unit"
echo "Debian package: $(basename "$deb"), depends on $(dpkg-deb -f "$deb" Depends)"

# The installed recorder on the demo: it prints its page's address, and after
# the demo's first call (line 0 answered at 7.5 s, on hook at 14.5 s) the API
# lists it with its caller ID.
mkdir -p "$work/recorder"
(cd "$work/recorder" && exec env HOME="$work/recorder" XDG_CONFIG_HOME="$work/recorder" \
   "$prefix/bin/trvrecord" --port 0 --database calls.sqlite --recordings recordings \
   >address.txt 2>errors.txt) &
recorder_run=$!
sleep 17
address=$(head -n 1 "$work/recorder/address.txt")
[[ "$address" =~ ^http://127\.0\.0\.1:[0-9]+/$ ]] || { cat "$work/recorder/errors.txt"; fail "trvrecord printed no address"; }
python3 - "$address" <<'PY' || fail "the installed trvrecord did not log the demo's call"
import json, sys, urllib.request
calls = json.load(urllib.request.urlopen(sys.argv[1] + "api/calls?line=0"))["calls"]
assert any(c["direction"] == "in" and c["number"] == "5551234" and c["name"] == "VIRTUAL BOX"
           and c["audio"] for c in calls), calls
PY
kill -TERM "$recorder_run"
wait "$recorder_run" || { cat "$work/recorder/errors.txt"; fail "trvrecord did not stop cleanly"; }
echo "trvrecord: listened on $address and logged the demo's inbound call from 5551234 with its audio"

wait "$c_run" || { cat "$work/c/out.txt"; fail "the C example failed"; }
wait "$python_run" || { cat "$work/python/out.txt"; fail "the Python example failed"; }
check_events "C example" "$work/c/out.txt"
check_events "Python example" "$work/python/out.txt"
