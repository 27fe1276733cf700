#!/usr/bin/env bash
# Installs what the build needs and is not on the machine yet (Debian packages).
set -euo pipefail
needed=(cmake g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev libasound2-dev
        clang-14 libclang-rt-14-dev)
missing=()
for pkg in "${needed[@]}"; do
  dpkg -s "$pkg" >/dev/null 2>&1 || missing+=("$pkg")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" </dev/null
fi
