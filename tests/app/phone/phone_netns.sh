#!/bin/sh
# Runs the phone proxy tests in a private network namespace holding only lo
# with a broadcast route on it (discovery probes and announcements stay
# inside). DNS-SD reaches avahi over the system bus, which a network
# namespace does not hide, so the bus address points nowhere: a stray call
# fails at once.
export AVAHI_COMPAT_NOWARN=1
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/tavi-tests-no-system-bus
exec "$(dirname "$0")/../../discovery/scout_netns.sh" "$@"
