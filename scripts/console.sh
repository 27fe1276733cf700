#!/usr/bin/env bash
# Installs what the console needs, builds only the console (in build-console,
# without tests or benchmarks), and starts it on the virtual box playing its
# demo, with the speaker written to speaker.wav (set TRV_BOX empty to use the
# real box, TRV_SPEAKER empty to use the sound card).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh console
cmake -S . -B build-console -DTRV_WERROR=ON -DTRV_TESTS=OFF -DTRV_BENCH=OFF
cmake --build build-console -j "$(nproc)" --target trv2test
export TRV_BOX="${TRV_BOX-sim}"
export TRV_SPEAKER="${TRV_SPEAKER-speaker.wav}"
[ -n "$TRV_SPEAKER" ] || unset TRV_SPEAKER
exec build-console/trv2test
