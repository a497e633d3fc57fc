#!/bin/sh
# Runs the shell tests in a private network namespace that holds only
# loopback: they start Tavi and its main window's services, which search
# for phones. DNS-SD reaches avahi over the system bus, which a network
# namespace does not hide, so the bus address points nowhere.
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/tavi-tests-no-system-bus
if [ "$(id -u)" = 0 ]; then
  # Root keeps its own user ids here, so a test can still act as another user.
  # A private mount namespace too: a test may mount over its own folders
  # (a read-only games folder) without the machine seeing it.
  exec unshare --net --mount sh -c 'ip link set lo up && exec "$@"' shell_netns "$@"
fi
exec "$(dirname "$0")/../../support/netns_run.sh" "$@"
