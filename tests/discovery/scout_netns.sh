#!/bin/sh
# A private network namespace for the discovery tests and benchmark: only
# lo, with a route for the limited-broadcast address on it (probes and
# broadcast announcements reach every socket in the namespace and nothing
# else) and one IPv6 address whose text is too long for a device record.
here=$(dirname "$0")
exec "$here/../support/netns_run.sh" sh -c '
  ip route add broadcast 255.255.255.255 dev lo src 127.0.0.1 &&
  ip -6 addr add 2001:db8:1111:2222:3333:4444:5555:6666/128 dev lo nodad &&
  exec "$@"' scout_netns "$@"
