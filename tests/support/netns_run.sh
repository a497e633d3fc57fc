#!/bin/sh
# Runs a command in a private network namespace that holds only a loopback
# interface (user namespace too, so no privilege is needed). Tests that bind
# the library's fixed ports run here, so parallel runs never meet; anything
# that broadcasts stays inside.
# The fixed ports (discovery 48375, phone link 54321-54323) lie in the
# kernel's ephemeral range: reserved here, so a socket a test binds to port 0
# never takes one before the code under test binds it (its wildcard bind
# would then fail on that family).
exec unshare --user --map-root-user --net sh -c '
  ip link set lo up &&
  echo 48375,54321-54323 > /proc/sys/net/ipv4/ip_local_reserved_ports &&
  exec "$@"' netns_run "$@"
