#!/usr/bin/env bash
# Installs what is missing, builds, and starts the test console on the virtual
# box playing its demo, with the speaker written to speaker.wav (set TRV_BOX
# empty to use the real box, TRV_SPEAKER empty to use the sound card).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build >/dev/null
export TRV_BOX="${TRV_BOX-sim}"
export TRV_SPEAKER="${TRV_SPEAKER-speaker.wav}"
[ -n "$TRV_SPEAKER" ] || unset TRV_SPEAKER
exec build/trv2test
