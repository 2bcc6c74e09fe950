# Sourced by the scripts that drive the real program on a virtual X display: a private display, the
# program started in a folder, its window found by title, its end awaited with a deadline.
# Expects: $water (the program), $title (its window's title), $work (a scratch folder).

xvfb_pid=
program_pid=

xvfb_stop() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  program_pid=
  xvfb_pid=
}

# A display of our own, on a number the server picks among the free ones; exports DISPLAY. Without
# -noreset the server resets whenever its last client leaves, and a program starting just then finds no
# display.
xvfb_start() {
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -ac -noreset 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.05
  done
  [ -s "$work/display" ] || { echo "Xvfb did not start: $(cat "$work/xvfb.log")" >&2; return 1; }
  export DISPLAY=":$(head -n 1 "$work/display")"
  unset WAYLAND_DISPLAY
}

# program_start NAME FOLDER [ENV...]: the program in FOLDER, its output kept as $work/NAME.out and .err;
# started through the command in the array program_runner when one is set.
program_runner=()
program_start() {
  local name=$1 folder=$2
  shift 2
  (cd "$folder" && exec env "$@" "${program_runner[@]}" "$water" >"$work/$name.out" 2>"$work/$name.err") &
  program_pid=$!
}

# program_finish SECONDS: sets status to the program's exit status if it ends within SECONDS, else to
# 124 (and stops it). Not for $(...): only this shell can wait for its child.
program_finish() {
  local deadline=$((SECONDS + $1 + 1))
  while kill -0 "$program_pid" 2>/dev/null; do
    if [ $SECONDS -ge $deadline ]; then
      kill "$program_pid" 2>/dev/null
      wait "$program_pid" 2>/dev/null
      program_pid=
      status=124
      return
    fi
    sleep 0.02
  done
  wait "$program_pid"
  status=$?
  program_pid=
}

# program_window: the id of the visible window titled exactly $title, waiting up to 10 s.
program_window() {
  local id
  for _ in $(seq 200); do
    id=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -n 1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    kill -0 "$program_pid" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}

# program_keys ID KEY...: presses and releases each key in the window, as a user at the keyboard. The
# press lasts several frames even on a slow, loaded machine: the program reads a key's state from the
# messages it has taken, so a press and release taken in one frame is never seen down.
program_keys() {
  local id=$1
  shift
  xdotool windowfocus --sync "$id" 2>/dev/null
  local key
  for key in "$@"; do
    xdotool keydown "$key"
    sleep 0.3
    xdotool keyup "$key"
  done
}
