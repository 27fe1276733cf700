#!/usr/bin/env bash
# Installs what is missing, builds, and starts the test console on the virtual
# box (set TRV_BOX to something else, or empty, to use the real box instead).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build >/dev/null
export TRV_BOX="${TRV_BOX-sim}"
exec build/trv2test
