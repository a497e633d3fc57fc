#!/bin/sh
# Runs a command of the whole-road test or benchmark in a private network
# namespace that holds only lo, with a route for the limited-broadcast
# address on it (the program's discovery probes and the stand-in phone's
# announcements stay inside), under an X server of its own on a free
# display. DNS-SD reaches avahi over the system bus, which a network
# namespace does not hide, so the bus address points nowhere.
export AVAHI_COMPAT_NOWARN=1
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/tavi-tests-no-system-bus
# No session bus either: the notification area is the X one (trayer), and
# libdbus would otherwise look for a bus through the X server.
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/tavi-tests-no-session-bus
inner='ip link set lo up &&
  ip route add broadcast 255.255.255.255 dev lo src 127.0.0.1 &&
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset -nolisten tcp" "$@"'
if [ "$(id -u)" = 0 ]; then
  exec unshare --net sh -c "$inner" e2e_netns "$@"
fi
exec unshare --user --map-root-user --net sh -c "$inner" e2e_netns "$@"
