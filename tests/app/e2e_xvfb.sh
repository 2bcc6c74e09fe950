#!/usr/bin/env bash
# End to end on a virtual X display, driven as a user would: start the program in a folder with its texture,
# find its window by title, look at it, hold Space, press Escape; close it through the window manager's
# protocol, and with Alt+F4; start it without the texture and without a display.
#
# usage: e2e_xvfb.sh WATER [TEXTURE [TITLE]]
#   WATER    the program
#   TEXTURE  its texture (default: simplewater.jpg beside WATER)
#   TITLE    the window's title (default: the name in app/winmain.cpp, else "Water")
# Exit status 0 when every check passes, 1 when one fails, 77 when a tool it needs is missing.
# Screenshots and the program's output stay in $E2E_KEEP (default: a temporary folder, removed).
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
[ $# -ge 1 ] || { echo "usage: $0 WATER [TEXTURE [TITLE]]" >&2; exit 2; }
water=$(realpath "$1")
texture=$(realpath "${2:-$(dirname "$water")/simplewater.jpg}")
texture_name=$(basename "$texture")
if [ $# -ge 3 ]; then
  title=$3
else
  title=$(sed -n 's/.*szName\[\] *= *"\([^"]*\)".*/\1/p' "$here/../../app/winmain.cpp" 2>/dev/null | head -n 1)
  title=${title:-Water}
fi

for tool in Xvfb xdotool import python3 timeout; do
  command -v "$tool" >/dev/null 2>&1 || { echo "e2e: skipped: $tool is not installed" >&2; exit 77; }
done
[ -x "$water" ] || { echo "e2e: $water is not an executable" >&2; exit 2; }
[ -f "$texture" ] || { echo "e2e: no texture at $texture" >&2; exit 2; }

work=${E2E_KEEP:-$(mktemp -d)}
mkdir -p "$work"
# shellcheck source=xvfb_session.sh
. "$here/xvfb_session.sh"
trap 'xvfb_stop; [ -z "${E2E_KEEP:-}" ] && rm -rf "$work"' EXIT

failures=0
pass() { echo "ok   - $*"; }
fail() { echo "FAIL - $*"; failures=$((failures + 1)); }
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}

# Reads the root window's pixels (PPM from ImageMagick), keeps a PNG of them, and measures what is asked.
cat >"$work/picture.py" <<'PY'
import struct, sys, zlib

def read_ppm(path):
    data = open(path, "rb").read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    assert fields[0] == b"P6" and fields[3] == b"255", "an 8-bit PPM"
    return int(fields[1]), int(fields[2]), data[pos + 1:]

def write_png(path, width, height, rgb):
    rows = b"".join(b"\0" + rgb[y * width * 3:(y + 1) * width * 3] for y in range(height))
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                  + chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b""))

ppm, png, left, top = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
width, height, rgb = read_ppm(ppm)
write_png(png, width, height, rgb)

def pixel(x, y):
    i = ((top + y) * width + left + x) * 3
    return rgb[i], rgb[i + 1], rgb[i + 2]

# The cleared background is grey 50: in wireframe most of the water below the horizon shows it, solid
# water covers it. Rows 420 to 599 of the 600-pixel client area are water from any wave's height.
grey = sum(1 for y in range(420, 600) for x in range(0, 600, 2)
           if all(abs(c - 50) <= 4 for c in pixel(x, y)))
print("background %.3f" % (grey / (180 * 300)))
# Before the first frame the client area is still black.
drawn = sum(1 for y in range(0, 600, 4) for x in range(0, 600, 4) if sum(pixel(x, y)) > 0)
print("drawn %.3f" % (drawn / (150 * 150)))
# The frame-rate line's number: which of its pixels carry ink.
ink = [(x, y) for y in range(16, 34) for x in range(130, 240) if sum(pixel(x, y)) > 360]
print("digits %d %08x" % (len(ink), zlib.crc32(repr(ink).encode())))
PY

# shot NAME LEFT TOP: the screen now, as NAME.png, measured over the client area at LEFT, TOP.
shot() {
  timeout 10 import -window root -depth 8 "ppm:$work/$1.ppm" 2>/dev/null &&
    python3 "$work/picture.py" "$work/$1.ppm" "$work/$1.png" "$2" "$3" >"$work/$1.txt" &&
    rm -f "$work/$1.ppm"
}
drawn() { awk '$1 == "drawn" { print $2 }' "$work/$1.txt"; }
background() { awk '$1 == "background" { print $2 }' "$work/$1.txt"; }
digits() { awk '$1 == "digits" { print $2 " " $3 }' "$work/$1.txt"; }
below() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'; }

# start NAME FOLDER [ENV...]: the program in FOLDER, its output kept under NAME; measured by GNU time
# (peak memory into NAME.time) where it is installed, and reporting its first presented frame.
start() {
  local name=$1 folder=$2
  shift 2
  program_runner=()
  [ -x /usr/bin/time ] && program_runner=(/usr/bin/time -v -o "$work/$name.time")
  program_start "$name" "$folder" "$@" WIN32_REPORT_FIRST_PRESENT=1
}
finish() { program_finish "$1"; }
find_window() { program_window; }

# Sends WM_DELETE_WINDOW, as a window manager's close button does.
close_window() {
  python3 - "$1" <<'PY'
import ctypes, sys
x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

class Event(ctypes.Union):
    _fields_ = [("client", ClientMessage), ("pad", ctypes.c_long * 24)]

display = x11.XOpenDisplay(None)
if not display:
    sys.exit("cannot open the display")
window = int(sys.argv[1], 0)
event = Event()
event.client.type = 33  # ClientMessage
event.client.window = window
event.client.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
event.client.format = 32
event.client.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
event.client.data[1] = 0  # CurrentTime
ok = x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
x11.XFlush(display)
x11.XCloseDisplay(display)
sys.exit(0 if ok else 1)
PY
}

xvfb_start || { echo "e2e: no virtual display" >&2; exit 1; }
echo "# on display $DISPLAY, program $water, window \"$title\""

folder="$work/run"
mkdir -p "$folder"
cp "$texture" "$folder/"

# 1. Start, look, hold Space, leave with Escape.
start first "$folder"
if id=$(find_window); then
  pass "the window \"$title\" appears"
  eval "$(xdotool getwindowgeometry --shell "$id")"
  check "its client area is 600 x 600 (got ${WIDTH}x${HEIGHT})" test "$WIDTH" = 600 -a "$HEIGHT" = 600
  # The window is mapped before its first frame is presented: wait for the picture.
  for _ in $(seq 50); do
    shot start "$X" "$Y" && below 0.5 "$(drawn start)" && break
    sleep 0.1
  done
  check "a picture is drawn in it ($(drawn start) of the client area)" below 0.5 "$(drawn start)"
  check "the first frames are wireframe (background $(background start) of the water area)" \
    below 0.3 "$(background start)"
  sleep 1.5
  shot later "$X" "$Y"
  check "the overlay's frame count has changed after a second" test "$(digits start)" != "$(digits later)"
  xdotool windowfocus --sync "$id" 2>/dev/null
  xdotool keydown space
  turned=no
  # Held, Space toggles on every frame: among a few looks some must catch the solid picture. A slow build
  # shows one state much longer than the other (the screen keeps a frame while the next is drawn), so it
  # looks for up to 15 s.
  deadline=$((SECONDS + 15))
  for n in $(seq 100); do
    shot "space$n" "$X" "$Y"
    if below "$(background "space$n")" 0.05; then turned=yes; break; fi
    [ $SECONDS -ge $deadline ] && break
  done
  xdotool keyup space
  check "holding Space turns the water solid" test $turned = yes
  xdotool keydown Escape
  sleep 0.3  # several frames, as program_keys holds a key
  xdotool keyup Escape
  finish 2
  check "Escape ends the program with status 0 within 2 s (status $status)" test "$status" = 0
  grep -h "first frame presented" "$work/first.err" | sed 's/^/# /'
  [ -f "$work/first.time" ] && sed -n 's/^\tMaximum resident set size (kbytes): \(.*\)/# peak resident memory \1 kB/p' "$work/first.time"
else
  fail "the window \"$title\" appears"
  finish 1
fi

# 2. Closed through the window manager's protocol.
start second "$folder"
if id=$(find_window); then
  sleep 0.3
  check "WM_DELETE_WINDOW is sent" close_window "$id"
  finish 2
  check "closing the window ends the program with status 0 (status $status)" test "$status" = 0
else
  fail "the window appears a second time"
  finish 1
fi

# 3. Alt+F4: with no window manager on this display the key reaches the program, which closes as Windows
# closes a window on it.
start third "$folder"
if id=$(find_window); then
  sleep 0.3
  xdotool windowfocus --sync "$id" 2>/dev/null
  xdotool key alt+F4
  finish 2
  check "Alt+F4 ends the program with status 0 (status $status)" test "$status" = 0
else
  fail "the window appears a third time"
  finish 1
fi

# 4. Without the texture.
mkdir -p "$work/empty"
start no-texture "$work/empty"
finish 5
check "without the texture the status is 1 (status $status)" test "$status" = 1
check "and the message names $texture_name: $(head -c 200 "$work/no-texture.err")" \
  grep -q "$texture_name" "$work/no-texture.err"

# 5. Without a display.
start no-display "$folder" -u DISPLAY -u WAYLAND_DISPLAY
finish 5
check "without a display the status is 1 (status $status)" test "$status" = 1
check "and the message says so: $(head -c 200 "$work/no-display.err")" grep -qi "display" "$work/no-display.err"

[ -n "${E2E_KEEP:-}" ] && echo "# screenshots and output in $work"
if [ $failures -gt 0 ]; then
  echo "e2e: $failures check(s) failed"
  exit 1
fi
echo "e2e: all checks passed"
