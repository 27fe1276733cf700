#!/usr/bin/env bash
# Installs what a build needs and is not on the machine yet (Debian packages).
# The profile in $1 says which build:
#   console  the programs only (compiler, CMake, ALSA, SQLite)
#   test     everything: tests, benchmarks and the fuzzing toolchain (default)
set -euo pipefail
profile="${1:-test}"
# libsqlite3-dev: the recorder's call log; libcpp-httplib-dev, libsodium-dev and
# nlohmann-json3-dev: its web page, passwords and JSON.
needed=(cmake g++ make pkg-config libasound2-dev libsqlite3-dev libcpp-httplib-dev libsodium-dev
        nlohmann-json3-dev)
case "$profile" in
  console) ;;
  # groff-base and bash-completion: the checks of the manual pages and of
  # trvtool's completion; python3, dpkg-dev and file: the installed-package
  # check (the Python example, cpack's Debian package with its dependencies);
  # chromium and chromium-driver: the recorder's pages loaded in a headless
  # browser, and driven through WebDriver to filter the calls and play one.
  test) needed+=(libgtest-dev libgmock-dev libbenchmark-dev clang-14 libclang-rt-14-dev
                 groff-base bash-completion python3 dpkg-dev file chromium chromium-driver) ;;
  *) echo "setup.sh: unknown profile \"$profile\" (console or test)" >&2; exit 2 ;;
esac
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
