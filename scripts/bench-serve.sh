#!/usr/bin/env bash
# How quickly velmora serve answers a change: the time from a changed control
# (POST /api/set, Wrap Width) to the new frame received (GET /api/frame at
# Half resolution, half floats as the page asks for them; and as PNG, for
# other clients), on a 1920x1080 foreground, as the page asks for them while
# a slider is dragged. Prints the median and the spread, on all cores and on
# two (taskset). Goal: the page's median under 50 ms on all cores, 110 ms on
# two.
#
#   scripts/bench-serve.sh [--build DIR] [--rounds N]   (default build/, 40 changes)
source "$(dirname "$0")/lib/bench-prologue.sh"
bench_option --build build "$root/build"
bench_option --rounds rounds 40
bench_parse "$@"
bench_whole --rounds 1
velmora="$build/velmora"
[ -x "$velmora" ] || bench_fail "$velmora not built"

work=$(mktemp -d)
server_pid=""
cleanup() {
    if [ -n "$server_pid" ]; then kill -TERM "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

# A soft-edged textured disc over transparency, and a bright background.
python3 - "$work" <<'EOF'
import math, struct, sys, zlib
def png(path, w, h, channels, pixel):
    rows = bytearray()
    for y in range(h):
        rows.append(0)
        for x in range(w):
            rows += bytes(pixel(x, y))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    colour = 6 if channels == 4 else 2
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, colour, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(bytes(rows), 1)) + chunk(b"IEND", b""))
w, h = 1920, 1080
def fg(x, y):
    d = math.hypot(x - w / 2, y - h / 2) / (h * 0.4)
    a = max(0.0, min(1.0, (1.0 - d) * 8))
    return (int(120 + 60 * math.sin(x * 0.05)), int(90 + 50 * math.cos(y * 0.04)), 70, int(a * 255))
def bg(x, y):
    return (int(200 + 50 * math.sin(x * 0.01)), int(180 + 60 * math.cos(y * 0.013)), 150)
png(sys.argv[1] + "/fg.png", w, h, 4, fg)
png(sys.argv[1] + "/bg.png", w, h, 3, bg)
EOF

measure() {
    local label=$1; shift
    : > "$work/out"
    XDG_CONFIG_HOME="$work/config" "$@" "$velmora" serve -q -f "$work/fg.png" -b "$work/bg.png" \
        --foreground-collapse > "$work/out" 2> "$work/err" &
    server_pid=$!
    for _ in $(seq 600); do [ -s "$work/out" ] && break; sleep 0.05; done
    [ -s "$work/out" ] || { echo "bench-serve: the server did not start: $(cat "$work/err")" >&2; exit 1; }
    python3 - "$(head -1 "$work/out")" "$rounds" "$label" <<'EOF'
import http.client, json, statistics, sys, time, urllib.parse
url, rounds, label = sys.argv[1], int(sys.argv[2]), sys.argv[3]
parts = urllib.parse.urlsplit(url)
token = urllib.parse.parse_qs(parts.query)["token"][0]
connection = http.client.HTTPConnection(parts.hostname, parts.port)
headers = {"X-Velmora-Token": token, "Content-Type": "application/json"}
def ask(method, path, body=None):
    connection.request(method, path, body=body, headers=headers)
    response = connection.getresponse()
    data = response.read()
    if response.status != 200:
        sys.exit("bench-serve: %s %s: %s" % (method, path, data[:200]))
    return response, data
for format in ("half", "png"):
    frame = "/api/frame?downsample=2&view=composition&format=" + format
    ask("GET", frame)  # the first frame fills the host's caches
    times, renders = [], []
    for k in range(rounds):
        started = time.perf_counter()
        ask("POST", "/api/set", json.dumps({"label": "Wrap Width", "value": 60 + (k % 20) * 7}))
        response, _ = ask("GET", frame)
        times.append((time.perf_counter() - started) * 1000)
        renders.append(float(response.getheader("X-Velmora-Render-Ms")))
    times.sort()
    print("%-10s %-4s change to frame: median %6.1f ms  (min %.1f, 90%% %.1f; render alone median %.1f ms) over %d changes"
          % (label, format, statistics.median(times), times[0], times[int(len(times) * 0.9)],
             statistics.median(renders), rounds))
EOF
    kill -TERM "$server_pid"; wait "$server_pid" || true; server_pid=""
}

# Other work on the machine slows every figure; the load says how much.
echo "velmora serve, 1920x1080 foreground, Half resolution ($(nproc) cores here)"
bench_load before
measure "all cores" env
measure "two cores" taskset -c 0,1
bench_load after
