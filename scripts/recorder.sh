#!/usr/bin/env bash
# Installs what the recorder needs, builds only trvrecord (in build-console,
# without tests or benchmarks), and starts it on the virtual box playing its
# demo, so the call log fills with the demo's calls. Its page's address is
# printed once it listens; Ctrl-C stops it. The call log and recordings go to
# the folder recorder-demo (set TRV_BOX empty to use the real box; further
# arguments go to trvrecord, e.g. --port 9000).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh console
cmake -S . -B build-console -DTRV_WERROR=ON -DTRV_TESTS=OFF -DTRV_BENCH=OFF
cmake --build build-console -j "$(nproc)" --target trvrecord
export TRV_BOX="${TRV_BOX-sim}"
[ -n "$TRV_BOX" ] || unset TRV_BOX
exec build-console/trvrecord --database recorder-demo/calls.sqlite --recordings recorder-demo/recordings "$@"
