#!/usr/bin/env bash
# Builds the plug-in and lets the stand-in host load it: about box and the
# controls it registers.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)"
build/host_demo build/Velmora.so
