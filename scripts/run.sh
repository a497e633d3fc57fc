#!/usr/bin/env bash
# Installs what is needed, builds the program, stages a program folder
# (build/run/stage) and starts Tavi there.
#
# Run it as a normal user (missing packages are installed through sudo) or
# as root. The web engine does not run sandboxed as root, so as root its
# sandbox is switched off (QTWEBENGINE_DISABLE_SANDBOX=1) and a line says so.
#
# The account and download services are not part of this system. By default
# the loopback stand-in fakeweb serves them and every page the program opens,
# with a demo account whose name and password are printed once, after the
# build. The staged configuration points at fakeweb (the settings it prints),
# and Tavi runs with folders of its own under build/run/home
# (XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME, XDG_STATE_HOME), so that
# the demo's login, options, downloads and autostart entry stay out of the
# user's own.
#
# With a real service, run with TAVI_FAKEWEB=0 after writing the staged
# configuration for it, e.g.
#   build/run/bin/tavi_stageconfig build/run/stage Setting_ServerHost=HOST \
#     Setting_VERIFY_SN=/PAGE UpdateServer=HOST UPDATEPUBLICKEY=KEY
# (a staged "Setting.cfg" is kept when TAVI_FAKEWEB=0); Tavi then uses the
# user's own folders, as any start of the program does.
#
# Environment: TAVI_FAKEWEB=0 (no stand-in); TAVI_LOG (Tavi's log level; at
# "debug" the web engine's start-up settings are shown too);
# CMAKE_BUILD_PARALLEL_LEVEL (build jobs, every core by default).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=build/run
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVI_BUILD_TESTS=OFF -DTAVI_BUILD_BENCH=OFF >/dev/null
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
cmake --build "$build" --target Tavi Freshet fakeweb tavi_stageconfig tavi_portalsend

stage=$build/stage
mkdir -p "$stage"
# The updater beside the program: the home page starts it from there.
cp -f "$build/bin/Tavi" "$build/bin/Freshet" "$build/bin/TAVI.qm" "$stage/"
for folder in images Welcome ADS; do
  rm -rf "${stage:?}/$folder"
  cp -r "$build/bin/$folder" "$stage/$folder"
done

notes=()
if [ "$(id -u)" -eq 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
  notes+=("Running as root: the web engine's sandbox is switched off (QTWEBENGINE_DISABLE_SANDBOX=1); run as a normal user to keep it.")
fi
# The web engine lists its start-up settings at Qt's info level; Tavi's
# default level leaves them out. Rules of the caller's own come later and win.
case ",${TAVI_LOG:-}," in
  *debug*) ;;
  *) export QT_LOGGING_RULES="qt.webenginecontext.info=false${QT_LOGGING_RULES:+;$QT_LOGGING_RULES}" ;;
esac

if [ "${TAVI_FAKEWEB:-1}" != "0" ]; then
  demo_user=player
  demo_password=secret
  log=$(mktemp)
  "$build/bin/fakeweb" --bind 127.0.0.1 --port 0 --user "$demo_user:$demo_password" >"$log" 2>&1 &
  fakeweb_pid=$!
  trap 'kill "$fakeweb_pid" 2>/dev/null || true; rm -f "$log"' EXIT
  for _ in $(seq 1 100); do
    grep -q '^fakeweb: ready' "$log" && break
    kill -0 "$fakeweb_pid" 2>/dev/null || break
    sleep 0.1
  done
  if ! grep -q '^fakeweb: ready' "$log"; then
    cat "$log" >&2
    exit 1
  fi
  host=$(sed -n 's/^fakeweb on //p' "$log")
  mapfile -t settings < <(sed -n 's/^  setting //p' "$log")
  # The patch key fakeweb made at start: Freshet installs only patches
  # signed with it.
  update_key=$(sed -n 's/^  update key //p' "$log")
  [ -n "$update_key" ] && settings+=("UPDATEPUBLICKEY=$update_key")
  "$build/bin/tavi_stageconfig" "$stage" "${settings[@]}"

  # The demo's own folders; the runtime folder (single instance, game
  # portal) stays the user's.
  home=$(cd "$build" && pwd)/home
  mkdir -p "$home"/{config,data,cache,state}
  chmod 700 "$home"
  export XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
    XDG_STATE_HOME="$home/state"
  notes+=("Tavi's data and configuration for this demo: $home")

  notes+=("")
  notes+=("The stand-in account service fakeweb runs on $host. Log in with its demo account:")
  notes+=("    user name: $demo_user")
  notes+=("    password:  $demo_password")
  notes+=("It also offers a program update (1.0.0.6091 -> 1.0.0.6092): \"Update\" in the tray")
  notes+=("menu shows the offer, and OK starts Freshet from the program folder.")
fi

rule=$(printf '=%.0s' $(seq 1 78))
echo
echo "$rule"
for line in "${notes[@]}"; do echo "$line"; done
[ ${#notes[@]} -gt 0 ] || echo "Starting Tavi."
echo "$rule"
echo

cd "$stage"
./Tavi "$@"
