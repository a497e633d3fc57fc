#!/bin/sh
# Runs a command beside a private avahi daemon: in new user, network and
# mount namespaces whose uid and gid maps cover the system users (the
# daemon hands /run/avahi-daemon to its own user), with only lo up, a tmpfs
# on /run, a dbus-daemon of its own on /run/dbus/system_bus_socket and
# avahi-daemon allowed on lo alone (IPv4, no wide-area), and a broadcast
# route on lo for the discovery library. The command sees
# TAVI_AVAHI_HARNESS=1. Where this cannot be set up (not root, no avahi or
# dbus), the command runs in a loopback-only namespace without a daemon
# and the DNS-SD tests skip; the machine's own daemon and bus are never
# used.
set -u
here=$(cd "$(dirname "$0")" && pwd)
no_bus=unix:path=/nonexistent/tavi-tests-no-system-bus
export AVAHI_COMPAT_NOWARN=1

fallback() {
  echo "avahi_netns: $1; running without a private avahi daemon" >&2
  export DBUS_SYSTEM_BUS_ADDRESS=$no_bus
  exec "$here/../../support/netns_run.sh" "$@"
}

if [ "${1:-}" != --inside ]; then
  reason=
  [ "$(id -u)" = 0 ] || reason="not root"
  for tool in avahi-daemon dbus-daemon unshare ip; do
    command -v "$tool" >/dev/null 2>&1 || PATH="$PATH:/usr/sbin:/sbin" command -v "$tool" >/dev/null 2>&1 ||
      reason="$tool missing"
  done
  if [ -n "$reason" ]; then fallback "$reason" "$@"; fi
  # The maps are written from outside, as root, once the child has made
  # its namespaces; it waits for them on a fifo.
  gate=$(mktemp -u /tmp/tavi-avahi-gate.XXXXXX)
  mkfifo -m 600 "$gate" || fallback "no fifo" "$@"
  PATH="$PATH:/usr/sbin:/sbin" unshare --user --net --mount --propagation private --fork \
    "$0" --inside "$gate" "$@" &
  child=$!
  own=$(readlink /proc/self/ns/user)
  tries=0
  while [ "$(readlink /proc/$child/ns/user 2>/dev/null)" = "$own" ]; do
    tries=$((tries + 1)); [ $tries -lt 500 ] || break
    sleep 0.01
  done
  if echo "0 0 65536" >/proc/$child/uid_map && echo "0 0 65536" >/proc/$child/gid_map; then
    echo go >"$gate"
  else
    kill "$child" 2>/dev/null
  fi
  wait "$child"
  rc=$?
  rm -f "$gate"
  exit $rc
fi
shift
read -r _ <"$1"
shift
export PATH="$PATH:/usr/sbin:/sbin"
ip link set lo up || { echo "avahi_netns: lo cannot be brought up" >&2; exit 2; }
# Discovery broadcasts reach every socket here and nothing else.
ip route add broadcast 255.255.255.255 dev lo src 127.0.0.1 2>/dev/null
mount -t tmpfs -o mode=0755 tmpfs /run || { echo "avahi_netns: no tmpfs on /run" >&2; exit 2; }
mkdir -p /run/dbus /run/tavi-avahi
conf=/run/tavi-avahi
cat >"$conf/bus.conf" <<'XML'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=/run/dbus/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
XML
cat >"$conf/avahi-daemon.conf" <<'INI'
[server]
use-ipv4=yes
use-ipv6=no
allow-interfaces=lo
enable-dbus=yes
disallow-other-stacks=no
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
publish-aaaa-on-ipv4=no
[reflector]
enable-reflector=no
INI

dbus-daemon --config-file="$conf/bus.conf" --nofork --nopidfile >"$conf/dbus.log" 2>&1 &
dbus_pid=$!
avahi_pid=
stop() {
  [ -n "$avahi_pid" ] && kill "$avahi_pid" 2>/dev/null && wait "$avahi_pid" 2>/dev/null
  kill "$dbus_pid" 2>/dev/null && wait "$dbus_pid" 2>/dev/null
}
trap stop EXIT
trap 'exit 130' INT TERM

# Each wait is for an event; the bound only ends a setup that went wrong.
waited=0
until [ -S /run/dbus/system_bus_socket ]; do
  kill -0 "$dbus_pid" 2>/dev/null || { cat "$conf/dbus.log" >&2; echo "avahi_netns: dbus-daemon ended" >&2; exit 2; }
  waited=$((waited + 1)); [ $waited -lt 400 ] || { echo "avahi_netns: no bus socket" >&2; exit 2; }
  sleep 0.05
done
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=/run/dbus/system_bus_socket
avahi-daemon -f "$conf/avahi-daemon.conf" --no-drop-root --no-chroot --no-rlimits --no-proc-title \
  >"$conf/avahi.log" 2>&1 &
avahi_pid=$!
waited=0
until grep -q "Server startup complete" "$conf/avahi.log"; do
  kill -0 "$avahi_pid" 2>/dev/null || { cat "$conf/avahi.log" >&2; echo "avahi_netns: avahi-daemon ended" >&2; exit 2; }
  waited=$((waited + 1)); [ $waited -lt 400 ] || { echo "avahi_netns: avahi did not start" >&2; exit 2; }
  sleep 0.05
done
export TAVI_AVAHI_HARNESS=1
"$@"
rc=$?
[ -n "${TAVI_AVAHI_LOG:-}" ] && cat "$conf/avahi.log" >&2
exit $rc
