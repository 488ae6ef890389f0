#!/usr/bin/env bash
# Proves that the README holds on a fresh machine: builds a bare Debian 12
# root holding only what a machine set up for C++ work has (compiler, CMake,
# git, GoogleTest, Google Benchmark, Python, clang), clones the committed HEAD
# of this repository into it and runs the README's two commands there, as a
# new user would. Everything else they need they must install themselves.
# Then it builds the Debian package there and installs it with apt-get on a
# second bare root that has never seen the build, as on a render node: the
# installed command renders the installed examples, and removing the
# package leaves none of its files.
#
#   scripts/fresh-machine.sh          (as root: it uses mmdebstrap and chroot)
#
# The root's packages come from this machine's own apt sources (the Debian 12
# entries of /etc/apt/sources.list and /etc/apt/sources.list.d/*.sources).
# On failure it names the command that failed and prints its last lines.
#
# Environment:
#   FRESH_MACHINE_DIR    where the roots are made (default: a new folder in /var/tmp)
#   FRESH_MACHINE_LINES  lines of a failed command's output to print (default 40)
set -euo pipefail

REPO=$(cd "$(dirname "$0")/.." && pwd)
SUITE=bookworm
LINES_SHOWN=${FRESH_MACHINE_LINES:-40}
# What apt needs to reach the archive: all a render node has before the
# package comes.
NODE_PACKAGES=(ca-certificates debian-archive-keyring)
# What a bare C++ machine has.
BARE_PACKAGES=(g++ cmake git libgtest-dev libbenchmark-dev python3 clang "${NODE_PACKAGES[@]}")
# Inside a root: a clean environment, as a login shell on a new machine has.
ROOT_PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin

say() { printf '==== fresh-machine: %s\n' "$*"; }
die() { printf 'fresh-machine: %s\n' "$*" >&2; exit 1; }

WORK=""
ROOTS=()          # every root made so far, for cleanup
declare -A ROOT_JOBS=()  # root name -> pid of the mmdebstrap still making it

# ------------------------------------------------------------------ cleanup
# Kills what still runs inside a root (a Wine server, say), unmounts its
# filesystems and removes it. The removal stays on the root's own filesystem,
# so a mount that refused to go can never take the machine's /dev with it.
release_root() {
    local root=$1 pid mount
    for pid in $(ls /proc | grep -E '^[0-9]+$'); do
        if [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$root" ]; then
            kill -KILL "$pid" 2>/dev/null || true
        fi
    done
    # Deepest first: ours (dev/pts inside dev) and any an interrupted
    # mmdebstrap left behind.
    for mount in $(mounts_under "$root" | sort -r); do
        umount "$mount" 2>/dev/null || umount -l "$mount" ||
            echo "fresh-machine: could not unmount $mount" >&2
    done
    if [ -n "$(mounts_under "$root")" ]; then
        echo "fresh-machine: $root still has mounts; left in place" >&2
        return 1
    fi
    rm -rf --one-file-system "$root"
}

mounts_under() {
    findmnt -rn -o TARGET | awk -v prefix="$1/" 'index($0, prefix) == 1'
}

cleanup() {
    local status=$? root pid
    trap - EXIT INT TERM
    # A root still being made is given up first; what its mmdebstrap leaves
    # mounted the release below unmounts.
    for pid in "${ROOT_JOBS[@]}"; do
        kill -TERM "$pid" 2>/dev/null || true
    done
    for pid in "${ROOT_JOBS[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    local released=1
    for root in "${ROOTS[@]}"; do
        release_root "$root" || released=0
    done
    if [ "$released" -eq 1 ]; then
        [ -z "$WORK" ] || rm -rf --one-file-system "$WORK"
    else
        status=1
    fi
    exit "$status"
}

# ------------------------------------------------------------------ apt sources
# The Debian 12 entries of this machine's apt sources, one file per format,
# handed to mmdebstrap as the root's own sources. Other vendors' entries stay
# out: the root is a bare Debian machine.
write_sources() {
    local folder=$1 file
    if [ -f /etc/apt/sources.list ]; then
        awk -v suite="$SUITE" '
            $1 == "deb" {
                field = 2
                if ($2 ~ /^\[/) { while ($field !~ /\]$/) field++; field++ }
                if ($(field + 1) == suite || index($(field + 1), suite "-") == 1) print
            }' /etc/apt/sources.list >"$folder/one-line.list"
        [ -s "$folder/one-line.list" ] || rm "$folder/one-line.list"
    fi
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] || continue
        # Keeps each enabled deb stanza whose Suites name the release.
        awk -v suite="$SUITE" '
            function flush() {
                if (stanza != "" && types ~ /(^| )deb( |$)/ && suites && enabled) printf "%s\n", stanza
                stanza = ""; types = ""; suites = 0; enabled = 1
            }
            BEGIN { enabled = 1 }
            /^[ \t]*$/ { flush(); next }
            /^#/ { next }
            {
                stanza = stanza $0 "\n"
                key = tolower($1)
                if (key == "types:") { types = " " substr($0, index($0, ":") + 1) " " }
                if (key == "enabled:" && tolower($2) == "no") enabled = 0
                if (key == "suites:") {
                    for (i = 2; i <= NF; i++) if ($i == suite || index($i, suite "-") == 1) suites = 1
                }
            }
            END { flush() }' "$file" >"$folder/$(basename "$file")"
        [ -s "$folder/$(basename "$file")" ] || rm "$folder/$(basename "$file")"
    done
    ls "$folder"/* >/dev/null 2>&1 || die "no Debian 12 entries in this machine's apt sources"
}

# ------------------------------------------------------------------ roots
# start_root NAME PACKAGE...: starts making a new Debian 12 root,
# $WORK/roots/NAME, holding the essential packages, apt and the ones given;
# mmdebstrap runs in the background until finish_root NAME.
start_root() {
    local name=$1 root sources packages
    shift
    root="$WORK/roots/$name"
    sources="$WORK/sources"
    [ -d "$sources" ] || { mkdir -p "$sources"; write_sources "$sources"; }
    mkdir -p "$WORK/roots"
    ROOTS+=("$root")
    packages=$(IFS=,; echo "$*")
    mmdebstrap --mode=root --variant=apt --include="$packages" \
        --aptopt='Acquire::Retries "3"' "$SUITE" "$root" "$sources"/* \
        </dev/null >"$WORK/$name-mmdebstrap.log" 2>&1 &
    ROOT_JOBS[$name]=$!
}

# finish_root NAME: waits for the root started as NAME and mounts its process
# and device filesystems. Its apt needs an apt-get update before it installs
# anything.
finish_root() {
    local name=$1 root="$WORK/roots/$1" status=0
    wait "${ROOT_JOBS[$name]}" || status=$?
    unset "ROOT_JOBS[$name]"
    if [ "$status" -ne 0 ]; then
        show_failure "mmdebstrap ($name)" "$WORK/$name-mmdebstrap.log" "$status"
        return 1
    fi
    # apt and git inside need name resolution and the device and process
    # filesystems a booted machine has. mmdebstrap writes no /etc/hosts, and
    # without one "localhost" does not resolve (chromedriver listens there);
    # slurmd refuses to start without the control groups a booted machine
    # mounts under /sys/fs/cgroup. The control groups are a slave copy, so
    # unmounting them in the root never unmounts the machine's own.
    cp -L /etc/resolv.conf "$root/etc/resolv.conf"
    cp -L /etc/hosts "$root/etc/hosts"
    mount -t proc proc "$root/proc"
    mount -t sysfs sysfs "$root/sys"
    if mountpoint -q /sys/fs/cgroup; then
        mount --rbind /sys/fs/cgroup "$root/sys/fs/cgroup"
        mount --make-rslave "$root/sys/fs/cgroup"
    fi
    mount --bind /dev "$root/dev"
    mount --bind /dev/pts "$root/dev/pts"
    mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
}

# make_root NAME PACKAGE...: the two at once.
make_root() {
    start_root "$@"
    finish_root "$1"
}

# make_bare_root NAME [PACKAGE...]: a root holding the bare C++ machine's
# packages and the ones given.
make_bare_root() {
    local name=$1
    shift
    make_root "$name" "${BARE_PACKAGES[@]}" "$@"
}

# log_of LABEL: the file holding the output of the command run as LABEL.
log_of() {
    echo "$WORK/log.$(echo "$1" | tr -c 'A-Za-z0-9' '_')"
}

# run_in_root ROOT LABEL COMMAND: runs COMMAND with bash inside the root as
# root in a clean environment; on failure names LABEL and prints the last
# lines of its output.
run_in_root() {
    local root=$1 label=$2 command=$3 log start status=0
    log=$(log_of "$label")
    start=$SECONDS
    say "$label"
    # In the background so that a signal reaches this script at once; the
    # cleanup then ends whatever still runs in the root.
    chroot "$root" /usr/bin/env -i PATH="$ROOT_PATH" HOME=/root LANG=C.UTF-8 TERM=dumb \
        ${CI:+CI="$CI"} /bin/bash -c "$command" </dev/null >"$log" 2>&1 &
    wait $! || status=$?
    if [ "$status" -ne 0 ]; then
        show_failure "$label" "$log" "$status"
        return 1
    fi
    say "$label: passed in $((SECONDS - start)) s"
    # A test run's summary, skipped tests included.
    sed -n '/tests passed, /,$p' "$log"
}

# show_failure LABEL LOG [STATUS]
show_failure() {
    local what="$1 failed${3:+ (exit $3)}"
    echo "fresh-machine: $what; its last $LINES_SHOWN lines:" >&2
    tail -n "$LINES_SHOWN" "$2" >&2
    echo "fresh-machine: $what" >&2
}

# clone_into_root ROOT PATH: the committed HEAD of this repository, cloned
# (not copied: the working tree's changes stay out) to PATH inside the root.
clone_into_root() {
    local root=$1 path=$2 commit
    commit=$(git -C "$REPO" rev-parse HEAD)
    git clone --quiet --no-checkout "$REPO" "$root$path"
    git -C "$root$path" checkout --quiet --detach "$commit"
    say "cloned $(git -C "$REPO" log -1 --format='%h %s' "$commit")"
}

# ------------------------------------------------------------------ stages
# Each stage_NAME makes the roots it needs and releases them when it passes;
# a failure leaves them to the cleanup. They run in the order of STAGES.
STAGES=(readme node)

# The README's two commands, as written there, in a clone on a bare machine.
stage_readme() {
    local root start=$SECONDS
    say "making a bare Debian 12 root"
    make_bare_root readme
    root="$WORK/roots/readme"
    say "bare root ready in $((SECONDS - start)) s"
    # The render node's root is made meanwhile: downloading and unpacking
    # take little of the cores the build uses.
    start_root node "${NODE_PACKAGES[@]}"
    clone_into_root "$root" /root/velmora
    run_in_root "$root" "scripts/test.sh" "cd /root/velmora && scripts/test.sh"
    run_in_root "$root" "scripts/demo.sh" "cd /root/velmora && scripts/demo.sh"
    build_package "$root" /root/velmora/build
    release_root "$root"
}

# ------------------------------------------------------------------ the package on a render node
PACKAGE=""    # the Debian package the readme stage built, kept in $WORK

# build_package ROOT BUILD: runs cpack in the build folder BUILD inside ROOT
# and keeps the one package it writes.
build_package() {
    local root=$1 build=$2 packages
    run_in_root "$root" "cpack" "cd $build && rm -f velmora_*.deb && cpack"
    packages=("$root$build"/velmora_*_amd64.deb)
    [ ${#packages[@]} -eq 1 ] && [ -f "${packages[0]}" ] ||
        die "cpack wrote ${#packages[@]} packages named velmora_*_amd64.deb, not one"
    cp "${packages[0]}" "$WORK/"
    PACKAGE="$WORK/$(basename "${packages[0]}")"
    say "package: $(basename "$PACKAGE"), $(($(stat -c %s "$PACKAGE") / 1024)) KiB"
}


# The package on a second bare root that has never seen the build: only
# the package file reaches it, and apt-get fetches what it depends on.
stage_node() {
    local root start=$SECONDS name
    [ -n "$PACKAGE" ] || die "no package to install (the readme stage builds it)"
    [ -n "${ROOT_JOBS[node]:-}" ] || start_root node "${NODE_PACKAGES[@]}"
    finish_root node
    root="$WORK/roots/node"
    say "bare Debian 12 root for a render node ready; waited $((SECONDS - start)) s for it"
    name=$(basename "$PACKAGE")
    cp "$PACKAGE" "$root/tmp/$name"
    # Without recommended packages: the dependencies the package declares
    # must be enough.
    run_in_root "$root" "apt-get install ./$name" \
        "cd /tmp && apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends ./$name"
    cp "$REPO/scripts/render-node-checks.sh" "$root/tmp/render-node-checks.sh"
    run_in_root "$root" "velmora on the node" "bash /tmp/render-node-checks.sh"
    sed -n "s/^node: /    /p" "$(log_of "velmora on the node")"
    release_root "$root"
    say "node stage passed in $((SECONDS - start)) s"
}

# ------------------------------------------------------------------ main
[ "$(id -u)" -eq 0 ] || die "needs root (mmdebstrap and chroot); run it as root or through sudo"
bash "$REPO/scripts/install-deps.sh"
trap cleanup EXIT
WORK=$(mktemp -d "${FRESH_MACHINE_DIR:-/var/tmp}/velmora-fresh.XXXXXX")
# Readable by apt's unprivileged download user, so that downloads stay sandboxed.
chmod 755 "$WORK"
trap 'exit 130' INT
trap 'exit 143' TERM

total=$SECONDS
for stage in "${STAGES[@]}"; do
    "stage_$stage"
done
say "all passed in $((SECONDS - total)) s"
