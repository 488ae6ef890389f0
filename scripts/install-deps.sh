#!/usr/bin/env bash
# Installs every Debian package the project needs, skipping those already
# present: the build, scripts/test.sh, scripts/demo.sh and scripts/check.sh
# all rely on this one list, starting from a bare Debian 12 machine
# (scripts/fresh-machine.sh proves it). A new dependency goes here too.
# Uses sudo only when not running as root.
set -euo pipefail

PACKAGES=(
    # The build and the test suite.
    cmake g++ make pkg-config libgtest-dev libbenchmark-dev libtbb-dev
    # The Windows module is cross-built and checked as part of the normal build.
    g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
    # The velmora command: images, arguments, JSON (presets, params and bench).
    # Debian's OpenImageIO CMake package declares imported targets for the
    # programs of openimageio-tools and refuses to load without them.
    libopenimageio-dev openimageio-tools libcli11-dev nlohmann-json3-dev
    # Its colour tests check the example OpenColorIO configuration (ociocheck).
    opencolorio-tools
    # The colour profiles of PNG and TIFF files are checked through their own
    # libraries before OpenImageIO decodes them, and libjpeg names a damaged
    # JPEG's warnings; the fuzz target compresses PNG profiles with zlib.
    libpng-dev libtiff-dev libjpeg-dev zlib1g-dev
    # The manual page is made from the command's help; cpack builds the Debian
    # package and computes its dependencies (dpkg-shlibdeps, file).
    help2man dpkg-dev file
    # Every build replays the fuzz corpora; the targets read their inputs with
    # clang's FuzzedDataProvider.h. scripts/check.sh builds the libFuzzer
    # targets with clang 14 and this, its sanitizer and fuzzer runtime.
    libclang-rt-14-dev clang-14
    # The Windows module's renders under Wine (tests/effect/windows_wine_test.cpp);
    # its installer is built with wixl, read back with msitools' msiinfo and
    # installed, upgraded and removed under Wine (tests/effect/windows_installer_test.cpp).
    wine64 wixl msitools
    # scripts/check.sh: one render under valgrind.
    valgrind
    # The C++ sources' layout is held to .clang-format by clang-format 14, the
    # version its options were chosen with (tests/source_format_test.cpp).
    clang-format-14
    # scripts/bench-sequence.sh: each run's time and peak memory.
    time
    # Profiles of the render (docs/performance.md), and the OpenCV light wrap
    # that scripts/bench-peer.sh times beside the plug-in.
    linux-perf libopencv-dev
    # The written files' tests read them with Pillow and ImageMagick too,
    # readers that share no code with OpenImageIO (ImageMagick is the one
    # compositors' scripts use most).
    python3-pil imagemagick
    # velmora serve: its HTTP server; its page is tested in a real browser.
    libcpp-httplib-dev chromium chromium-driver python3-selenium
    # scripts/fresh-machine.sh: bare Debian roots, their sources' keys checked.
    mmdebstrap gpg
    # The effect in open hosts: GEGL's operation and the frei0r mixer are built
    # against their headers, and tested in gegl, melt and gst-launch-1.0 (with
    # the PNG, still-image and conversion elements of the base and good sets).
    libgegl-dev frei0r-plugins-dev gegl melt gstreamer1.0-tools
    gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
    # The example Kdenlive project is rendered by melt and opened in Kdenlive,
    # each on a virtual display of the test's own (MLT's Qt producer and
    # compositor need one), with a session bus of its own; xdotool lists the
    # windows Kdenlive shows (tests/open_hosts/kdenlive_project_test.cpp).
    kdenlive xvfb xdotool dbus-daemon
    # GIMP 2.10 is started on the build's GEGL operation, which it must load
    # from GEGL's plug-in folder (tests/open_hosts/gimp_gegl_test.cpp).
    gimp
    # The render farm's test runs a single-node Slurm cluster of its own.
    slurmctld slurmd slurm-client munge
)

missing=()
for package in "${PACKAGES[@]}"; do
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
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
