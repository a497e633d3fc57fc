#!/bin/sh
# A private network namespace that holds more than lo: a veth pair whose
# both ends stay inside it, and a broadcast route on lo. The stand-in phone
# must refuse to announce itself here; whatever it sent would still stay in
# the namespace.
here=$(dirname "$0")
exec "$here/../../support/netns_run.sh" sh -c '
  ip link add simphone0 type veth peer name simphone1 &&
  ip link set simphone0 up && ip link set simphone1 up &&
  ip route add broadcast 255.255.255.255 dev lo src 127.0.0.1 &&
  exec "$@"' refuse_netns "$@"
