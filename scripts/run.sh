#!/usr/bin/env bash
# Installs what is needed, builds the program, stages a program folder and
# starts Tavi there.
#
# The account and download services are not part of this system. By default
# the loopback stand-in fakeweb serves them (demo account: player / secret)
# and the staged configuration points at it. With a real service, run with
# TAVI_FAKEWEB=0 after writing the staged configuration for it, e.g.
#   build/run/bin/tavi_stageconfig build/run/stage Setting_ServerHost=HOST \
#     Setting_VERIFY_SN=/PAGE UpdateServer=HOST
# (a staged "Setting.cfg" is kept when TAVI_FAKEWEB=0).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/run -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVI_BUILD_TESTS=OFF -DTAVI_BUILD_BENCH=OFF >/dev/null
cmake --build build/run -j "$(nproc)" --target Tavi fakeweb tavi_stageconfig tavi_portalsend

stage=build/run/stage
mkdir -p "$stage"
cp -f build/run/bin/Tavi build/run/bin/TAVI.qm "$stage/"
for folder in images Welcome ADS; do
  rm -rf "${stage:?}/$folder"
  cp -r "build/run/bin/$folder" "$stage/$folder"
done

if [ "${TAVI_FAKEWEB:-1}" != "0" ]; then
  log=$(mktemp)
  build/run/bin/fakeweb --bind 127.0.0.1 --port 0 --user player:secret >"$log" 2>&1 &
  fakeweb_pid=$!
  trap 'kill "$fakeweb_pid" 2>/dev/null || true; rm -f "$log"' EXIT
  host=""
  for _ in $(seq 1 100); do
    host=$(sed -n 's/^fakeweb on //p' "$log")
    [ -n "$host" ] && break
    sleep 0.1
  done
  if [ -z "$host" ]; then
    cat "$log" >&2
    exit 1
  fi
  build/run/bin/tavi_stageconfig "$stage" "Setting_ServerHost=$host" "Setting_VERIFY_SN=/Account/Verify.aspx" \
    "UpdateServer=$host" "Lang_INTERFACE_HOST=$host" "StoreReturnHost=$host"
  echo "fakeweb on $host: log in as player with the password secret"
fi

cd "$stage"
./Tavi "$@"
