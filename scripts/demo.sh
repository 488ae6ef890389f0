#!/usr/bin/env bash
# Builds the plug-in and lets the stand-in host load it: about box and the
# controls it registers. Then renders the example through it with the velmora
# command: the final composite and a contact sheet of the five views.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset release
cmake --build build -j"$(nproc)"
build/host_demo build/Velmora.so

mkdir -p out
build/velmora render -f examples/foreground.png -b examples/background.jpg \
    -o out/final-composite.png --quiet
build/velmora render -f examples/foreground.png -b examples/background.jpg \
    -o out/contact-sheet.png --view all --quiet
echo "out/final-composite.png"
echo "out/contact-sheet.png"
