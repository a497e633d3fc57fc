#!/bin/sh
# Runs a test program on the X server of DISPLAY under a window manager:
# starts openbox, waits until it has taken the screen (it names its check
# window on the root window), runs the program, then ends openbox.
#   x11_wm_run.sh <program> [arguments...]
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
tries=0
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
  tries=$((tries + 1))
  if [ "$tries" -gt 500 ] || ! kill -0 "$wm" 2>/dev/null; then
    echo "x11_wm_run.sh: openbox did not start" >&2
    kill "$wm" 2>/dev/null
    exit 2
  fi
  sleep 0.02
done
"$@"
rc=$?
kill "$wm" 2>/dev/null
wait "$wm" 2>/dev/null
exit $rc
