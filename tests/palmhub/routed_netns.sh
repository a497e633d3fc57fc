#!/bin/sh
# A private network namespace in which a phone sits on a routed network:
# 10.77.0.0/16 is reached from 192.168.50.1, which no local subnet holds
# together with the phone; 10.99.0.0/16 has no route.
here=$(dirname "$0")
exec "$here/../support/netns_run.sh" sh -c '
  ip addr add 192.168.50.1/32 dev lo &&
  ip route add 10.77.0.0/16 dev lo src 192.168.50.1 &&
  exec "$@"' routed_netns "$@"
