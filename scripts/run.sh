#!/usr/bin/env bash
# Installs what is needed, builds the program, stages a program folder
# (build/run/stage) and starts Tavi there.
#
# The folder is staged once per build: later starts leave it as they find
# it, so an update installed there stays installed; a changed build is
# copied in again, keeping the installed version. Delete build/run/stage
# (and build/run/home, the demo's data) to start afresh.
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
# With TAVI_SIMPHONE=1 a stand-in phone runs beside it: tavi_simphone listens
# on 127.0.0.1, port 54321 (the port the wizard's manual address page
# connects to), with PIN 1234, and plays its sample of tennis strokes once
# the program switches it to the game view and the game has the focus.
# fakeweb's catalogue then starts with a tennis game whose package brings
# the tennis module and a stand-in game (a window that shows the keys it
# receives and records them in keys.log beside itself, and tells the phone
# through TAVI_STANDIN_NOTIFY once it has the focus). The address and PIN
# to type into the wizard are printed; the
# phone's status lines go to build/run/simphone.log, and commands written to
# build/run/simphone.in reach it (e.g. "echo drop > build/run/simphone.in";
# "drop", "restart S PIN", "key N", "play", "focus").
#
# Environment: TAVI_FAKEWEB=0 (no stand-in); TAVI_FAKEWEB_ARGS (more
# arguments for fakeweb, e.g. "--big-game 2400000000" for a large game whose
# package unpacks to that many bytes); TAVI_SIMPHONE=1 (the stand-in
# phone, with TAVI_SIMPHONE_ADDRESS, a loopback address, and
# TAVI_SIMPHONE_PIN); TAVI_LOG (Tavi's log level; at "debug" the web engine's
# start-up settings are shown too); CMAKE_BUILD_PARALLEL_LEVEL (build jobs,
# every core by default).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=build/run
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVI_BUILD_TESTS=OFF -DTAVI_BUILD_BENCH=OFF >/dev/null
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
simphone=0
[ "${TAVI_SIMPHONE:-0}" = "1" ] && simphone=1
targets=(Tavi Freshet fakeweb tavi_stageconfig tavi_portalsend)
# The stand-in phone, and the tennis module and stand-in game of the demo
# game's package.
[ "$simphone" = "1" ] && targets+=(tavi_simphone tavi_standin_game Courtly)
cmake --build "$build" --target "${targets[@]}"

# What ends with this script: background programs and temporary files.
cleanup_pids=()
cleanup_files=()
cleanup() {
  local pid
  for pid in "${cleanup_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${cleanup_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -f "${cleanup_files[@]}"
}
trap cleanup EXIT

# Waits up to 10 s for a line matching pattern in a background program's
# log; false when it does not come or the program ends first.
wait_for_line() {  # <log> <pid> <pattern>
  local _
  for _ in $(seq 1 100); do
    grep -q "$3" "$1" && return 0
    kill -0 "$2" 2>/dev/null || break
    sleep 0.1
  done
  grep -q "$3" "$1"
}

stage=$build/stage
mkdir -p "$stage"
# The program, the updater beside it (the home page starts it from there),
# translations and pictures, staged once per build: the checksum of the
# build's files at the last staging is kept in the stage. An update that
# Freshet installed replaces staged files; the next start leaves them.
staged_files=(Tavi Freshet TAVI.qm UpdateUI.txt images Welcome ADS)
build_sum=$(cd "$build/bin" && find "${staged_files[@]}" -type f -print0 | sort -z | xargs -0 sha256sum |
  sha256sum | cut -d' ' -f1)
stamp=$stage/.staged-build
if [ ! -e "$stage/Tavi" ] || [ "$(cat "$stamp" 2>/dev/null)" != "$build_sum" ]; then
  rm -f "$stamp"
  cp -f "$build/bin/Tavi" "$build/bin/Freshet" "$build/bin/TAVI.qm" "$build/bin/UpdateUI.txt" "$stage/"
  for folder in images Welcome ADS; do
    rm -rf "${stage:?}/$folder"
    cp -r "$build/bin/$folder" "$stage/$folder"
  done
  echo "$build_sum" >"$stamp"
  echo "Staged the build in $stage."
else
  echo "The staged program folder $stage is kept (delete it to stage afresh)."
fi
# The partner and language files the program ships with (the updater
# needs their versions); kept when already staged.
[ -f "$stage/OEM.cfg" ] || "$build/bin/tavi_stageconfig" "$stage" --file OEM.cfg OEMCode=0 OEMVersion=1.0.0.1
[ -f "$stage/Lang.cfg" ] || "$build/bin/tavi_stageconfig" "$stage" --file Lang.cfg Language=enu LangVersion=1.0.0.1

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
  cleanup_files+=("$log")
  demo_game=()
  [ "$simphone" = "1" ] &&
    demo_game=(--demo-game-module "$build/lib/libCourtly.so" --demo-game-program "$build/bin/tavi_standin_game")
  read -r -a fakeweb_args <<<"${TAVI_FAKEWEB_ARGS:-}"
  "$build/bin/fakeweb" --bind 127.0.0.1 --port 0 --user "$demo_user:$demo_password" "${demo_game[@]}" \
    "${fakeweb_args[@]}" >"$log" 2>&1 &
  fakeweb_pid=$!
  cleanup_pids+=("$fakeweb_pid")
  if ! wait_for_line "$log" "$fakeweb_pid" '^fakeweb: ready'; then
    cat "$log" >&2
    exit 1
  fi
  host=$(sed -n 's/^fakeweb on //p' "$log")
  mapfile -t settings < <(sed -n 's/^  setting //p' "$log")
  # The patch key fakeweb made at start: Freshet installs only patches
  # signed with it.
  update_key=$(sed -n 's/^  update key //p' "$log")
  [ -n "$update_key" ] && settings+=("UPDATEPUBLICKEY=$update_key")
  # This run's service and key; the version an installed update wrote stays.
  "$build/bin/tavi_stageconfig" "$stage" --keep AppVersion "${settings[@]}"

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
  notes+=("It also offers a program update (1.0.0.6091 -> 1.0.0.6092) until it is installed")
  notes+=("here: the offer comes by itself once the update check answers (unless the")
  notes+=("connection wizard is open then), or under \"Check for updates\" in the tray menu;")
  notes+=("its OK (Escape too) starts Freshet from the program folder, which installs it and")
  notes+=("shows a box of its own, \"Version 1.0.0.6092 is up to date.\", whose OK counts down")
  notes+=("from 99 seconds: Tavi starts again only once that box closes.")
  demo_id=$(sed -n 's/^  demo game: \([^ ]*\) .*/\1/p' "$log")
  demo_line=$(sed -n 's/^  demo game: [^ ]* //p' "$log")
  [ -n "$demo_line" ] && notes+=("Its catalogue starts with the game \"$demo_line\", played with the stand-in phone.")
  notes+=("On a game's detail panel, Download takes two presses: the first shows nothing,")
  notes+=("the second starts the download.")
fi

if [ "$simphone" = "1" ]; then
  phone_address=${TAVI_SIMPHONE_ADDRESS:-127.0.0.1}
  phone_pin=${TAVI_SIMPHONE_PIN:-1234}
  phone_log=$(cd "$build" && pwd)/simphone.log
  phone_in=$(cd "$build" && pwd)/simphone.in
  rm -f "$phone_in"
  mkfifo -m 600 "$phone_in"
  cleanup_files+=("$phone_in")
  # Read and write on its command pipe: writers come and go, and the phone
  # never sees the pipe end.
  "$build/bin/tavi_simphone" --address "$phone_address" --port 54321 --pin "$phone_pin" \
    --sample "$build/bin/samples/tennis_strokes.txt" <>"$phone_in" >"$phone_log" 2>&1 &
  phone_pid=$!
  cleanup_pids+=("$phone_pid")
  if ! wait_for_line "$phone_log" "$phone_pid" '^tavi_simphone: listening on '; then
    echo "The stand-in phone did not start:" >&2
    cat "$phone_log" >&2
    exit 1
  fi
  # The demo's stand-in game, started by Tavi with Tavi's environment,
  # tells the phone on this pipe when its window has the focus.
  export TAVI_STANDIN_NOTIFY="$phone_in"
  notes+=("")
  notes+=("The stand-in phone tavi_simphone is listening. Open the connection wizard from the")
  notes+=("tray menu (\"Connection wizard\") or the Setting tab's \"Connection wizard\" button;")
  notes+=("choose iPhone, press Next twice, press \"Manual connection\" (left of the list of")
  notes+=("phones found, lower down), and type on the address page:")
  notes+=("    address: $phone_address")
  notes+=("    PIN:     $phone_pin")
  notes+=("A phone connected by its typed address is not connected again after a restart:")
  notes+=("use the wizard's address page again.")
  notes+=("Its status lines: $phone_log")
  notes+=("Commands to it (drop, restart S PIN, key N, play): echo drop > $phone_in")
  if [ -n "${demo_id:-}" ]; then
    notes+=("Once the game is installed and started, the phone plays its strokes when the")
    notes+=("game's window has the focus (or on \"play\"). The game's stand-in shows the keys")
    notes+=("it receives and records them in keys.log beside itself, by default:")
    notes+=("    $home/data/TAVI/game/games/$demo_id/bin_S/keys.log")
  fi
fi

rule=$(printf '=%.0s' $(seq 1 78))
echo
echo "$rule"
for line in "${notes[@]}"; do echo "$line"; done
[ ${#notes[@]} -gt 0 ] || echo "Starting Tavi."
echo "$rule"
echo

cd "$stage"
status=0
./Tavi "$@" || status=$?
# An update's Freshet ends Tavi, installs, and starts it again from the
# stage: the stand-ins stay while Tavi or Freshet of this stage runs.
here=$(pwd -P)
stage_programs_running() {
  local pid name
  for name in Tavi Freshet; do
    for pid in $(pgrep -x "$name"); do
      [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$here/$name" ] && return 0
    done
  done
  return 1
}
# Gone only when three looks a second apart find none: as Freshet ends, the
# Tavi it starts may not show yet (and an ending process's program file
# cannot be read), so one look can find neither.
misses=0
while [ "$misses" -lt 3 ]; do
  if stage_programs_running; then misses=0; else misses=$((misses + 1)); fi
  sleep 1
done
exit "$status"
