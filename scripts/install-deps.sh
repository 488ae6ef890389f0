#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, skipping those
# already present. Uses sudo only when not running as root.
set -euo pipefail

PACKAGES="cmake g++ make libgtest-dev libbenchmark-dev libtbb-dev pkg-config"
# The Windows module is cross-built and checked as part of the normal build.
PACKAGES="$PACKAGES g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64"
# The velmora command reads and writes images and parses its arguments.
PACKAGES="$PACKAGES libopenimageio-dev libcli11-dev"
# Its JSON: preset files, params --json and bench --json.
PACKAGES="$PACKAGES nlohmann-json3-dev"
# Every build replays the fuzz corpora; the targets read their inputs with
# clang's FuzzedDataProvider.h.
PACKAGES="$PACKAGES libclang-rt-14-dev"
# The Windows module's renders under Wine (tests/windows_wine_test.cpp).
PACKAGES="$PACKAGES wine64"
# The manual page is made from the command's help; cpack builds the Debian
# package and computes its dependencies (dpkg-shlibdeps, file).
PACKAGES="$PACKAGES help2man dpkg-dev file"
# Extra packages a caller needs (scripts/check.sh: wine64).
PACKAGES="$PACKAGES ${VELMORA_EXTRA_PACKAGES:-}"

missing=()
for package in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi
echo "installing: ${missing[*]}"
$SUDO apt-get update
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
