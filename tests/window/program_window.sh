# Sourced by the window scripts that drive the real program: waits for its
# window and sets `wid`. Needs `pid` (the program), `out` and a `fail`
# function; `1` is how long the window is left to settle (2 s).
wait_for_program_window() {
  for _ in $(seq 1 100); do
    xwininfo -name Quillaton >/dev/null 2>&1 && break
    kill -0 "$pid" 2>/dev/null || fail "the program ended early: $(cat "$out/stderr.txt")"
    sleep 0.1
  done
  wid=$(xdotool search --name '^Quillaton$' | head -1)
  [ -n "$wid" ] || fail "no window"
  xdotool windowfocus --sync "$wid" 2>/dev/null || true
  sleep "${1:-2}"
}
