#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need
# (through sudo when not run as root; nothing when all are installed).
set -euo pipefail
PKGS=(
  g++ cmake make ninja-build lld pkgconf git
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-l10n-tools
  qt6-declarative-dev qt6-webengine-dev qt6-webchannel-dev
  xvfb xauth libx11-dev libxcb1-dev libxtst-dev x11-utils xdotool
  # the notification-area host of the end-to-end test
  trayer
  # the window manager of the web views' X tests and the web page benchmark
  openbox
  libpugixml-dev libminizip-dev zlib1g-dev
  libavahi-compat-libdnssd-dev libhidapi-dev libssl-dev
  avahi-daemon dbus iproute2 curl procps
  fonts-dejavu-core
)
missing_packages() {
  missing=()
  for p in "${PKGS[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
}
missing_packages
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "install-deps.sh: missing packages: ${missing[*]}" >&2
      echo "install-deps.sh: no sudo here; install them as root (apt-get install --no-install-recommends ...)" >&2
      exit 1
    fi
    SUDO="sudo"
  fi
  export DEBIAN_FRONTEND=noninteractive
  # Another install on the machine (a second test run started at the same
  # time) holds apt's locks for a while: wait for it, then install what it
  # did not.
  for attempt in $(seq 1 60); do
    if $SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq &&
       $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"; then
      break
    fi
    [ "$attempt" -lt 60 ] || exit 1
    echo "install-deps.sh: apt failed (attempt $attempt), trying again in 10 s" >&2
    sleep 10
    missing_packages
    [ ${#missing[@]} -gt 0 ] || break
  done
fi
