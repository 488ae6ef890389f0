#!/bin/bash
# What a render node's administrator and user do with the Debian package,
# run by scripts/fresh-machine.sh inside a bare Debian 12 root that holds
# only apt and the installed package: the installed command finds its
# module, shows the controls and the about box, and renders the installed
# examples to a file of the foreground's size, and every link of the
# installed README leads to an installed file; then removal takes every file
# of the package and leaves nothing of it in dpkg's database. Lines starting
# "node: " are what fresh-machine.sh reports of it.
set -euo pipefail
fail() { echo "node check failed: $*" >&2; exit 1; }
# Width x height of a PNG file, from its header chunk.
png_size() {
    local bytes
    bytes=($(od -An -tu1 -N24 "$1"))
    [ "${bytes[*]:0:8}" = "137 80 78 71 13 10 26 10" ] || { echo "not a PNG file"; return; }
    echo "$(( bytes[16] << 24 | bytes[17] << 16 | bytes[18] << 8 | bytes[19] ))x$(( bytes[20] << 24 | bytes[21] << 16 | bytes[22] << 8 | bytes[23] ))"
}
# The files the Markdown file $1 links by relative paths (inline links and
# reference definitions; not the web, not places in the page), one a line,
# as paths from its folder.
relative_links() {
    { grep -o '\]([^)]*)' "$1" | sed 's/^](\([^ )]*\).*/\1/'
      grep -E '^ {0,3}\[[^]]+\]: +[^ ]' "$1" | sed -E 's/^ {0,3}\[[^]]+\]: +([^ ]+).*/\1/'
    } | sed 's/#.*//' | grep -Ev '^$|^[A-Za-z][A-Za-z0-9+.-]*:' || true
}
examples=/usr/share/velmora/examples
out=$(mktemp -d)
cd "$out"

velmora --version >version
sed "s/^/node: /" version
grep -qx "plug-in Velmora .* (/usr/lib/velmora/Plug-ins/Velmora.so)" version ||
    fail "velmora --version names no module under /usr/lib/velmora/Plug-ins"
velmora params >params
grep -q "Wrap Width" params || fail "velmora params lists no Wrap Width"
velmora about >about
grep -q "^Velmora v" about || fail "velmora about shows no Velmora v..."
velmora render -q -f "$examples/foreground.png" -b "$examples/background.jpg" -o final.png
[ -s final.png ] || fail "velmora render wrote no final.png"
[ "$(png_size final.png)" = "$(png_size "$examples/foreground.png")" ] ||
    fail "final.png is $(png_size final.png), the foreground $(png_size "$examples/foreground.png")"
echo "node: velmora render: final.png, $(png_size final.png) as the foreground"
for preset in thin-soft-rim hot-rim deep-glow; do
    velmora render -q -f "$examples/foreground.png" -b "$examples/background.jpg" \
        --preset "$examples/presets/$preset.json" -o "$preset.png" ||
        fail "velmora render --preset $examples/presets/$preset.json failed"
done
echo "node: velmora render --preset: each of the installed starting presets"
# Every link of the installed README leads to an installed file, and so do
# the links of the documents it links.
readme=/usr/share/doc/velmora/README.md
[ -f "$readme" ] || fail "no $readme"
declare -A seen=(["$readme"]=1)
pending=("$readme") missing=()
while [ ${#pending[@]} -gt 0 ]; do
    document=${pending[0]}
    pending=("${pending[@]:1}")
    while read -r link; do
        target=$(realpath -m "$(dirname "$document")/$link")
        [ -z "${seen[$target]:-}" ] || continue
        seen[$target]=1
        if [ ! -f "$target" ]; then
            missing+=("$target (linked by $document)")
        elif [[ "$target" == *.md ]]; then
            pending+=("$target")
        fi
    done < <(relative_links "$document")
done
[ ${#missing[@]} -eq 0 ] || fail "links to files the package does not hold: ${missing[*]}"
echo "node: the installed README's links: $((${#seen[@]} - 1)) files, all installed"
zcat /usr/share/man/man1/velmora.1.gz | grep -q "^\.SH COMMANDS" || fail "no manual page with its commands"

# The open hosts' plug-ins lie where their applications look: GIMP's GEGL
# in its plug-in folder, MLT (Kdenlive, Shotcut) in frei0r's, Kdenlive's
# descriptions of the mixers in its transitions data folder; each link
# leads to its file.
for placed in /usr/lib/x86_64-linux-gnu/gegl-0.4/velmora-light-wrap.so \
        /usr/lib/frei0r-1/velmora_light_wrap.so /usr/lib/frei0r-1/velmora_light_wrap_composite.so \
        /usr/share/kdenlive/transitions/frei0r_velmora_light_wrap_composite.xml \
        /usr/share/kdenlive/transitions/frei0r_velmora_light_wrap.xml; do
    [ -f "$placed" ] || fail "the package put no $placed"
done
echo "node: GEGL's, frei0r's and Kdenlive's folders hold the open hosts' files"
dpkg-query -L velmora >files
echo "node: installed $(wc -l <files) paths; params and about shown"
DEBIAN_FRONTEND=noninteractive apt-get remove -y -q velmora
status=$(dpkg-query -W -f='${db:Status-Abbrev}' velmora 2>/dev/null || true)
[ -z "$status" ] || [ "$status" = "un " ] || fail "dpkg still holds velmora after removal: $status"
left=0
while read -r path; do
    [ -e "$path" ] || [ -L "$path" ] || continue
    # Folders such as /usr/bin belong to other packages as well.
    if [ -d "$path" ] && dpkg-query -S "$path" >/dev/null 2>&1; then continue; fi
    echo "left behind: $path" >&2
    left=1
done <files
[ "$left" -eq 0 ] || fail "apt-get remove velmora left files behind"
echo "node: apt-get remove velmora: nothing of it left but the folders other packages share"
