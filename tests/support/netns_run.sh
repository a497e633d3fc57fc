#!/bin/sh
# Runs a command in a private network namespace that holds only a loopback
# interface (user namespace too, so no privilege is needed). Tests that bind
# the library's fixed ports run here, so parallel runs never meet; anything
# that broadcasts stays inside.
exec unshare --user --map-root-user --net sh -c 'ip link set lo up && exec "$@"' netns_run "$@"
