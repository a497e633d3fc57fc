#!/usr/bin/env bash
# Installs what is needed, then builds and tests three times:
#   build/normal  every test in a normal build, with the benchmarks built;
#   build/tsan    the non-Qt side on its own (no app/), with the tests of the
#                 libraries that run threads under ThreadSanitizer;
#   build/asan    every test with AddressSanitizer + UndefinedBehaviorSanitizer.
# With fewer than six cores the normal build is left out (the run command
# makes it): every test still runs once, under the sanitizers (a clean clone
# on two cores measured 35 minutes).
# The builds compile each target's files in batches and link with lld. The
# sanitizer builds run each test suite as one process: there a process start
# costs more than most tests, and the normal build still runs every test in
# a process of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=$(nproc)
# Most tests spend their time waiting (sockets, timers, child programs, the
# web engine's processes), so two more run at once than there are cores.
test_jobs=$((jobs + 2))
export AVAHI_COMPAT_NOWARN=1
export QT_QPA_PLATFORM=offscreen
rt=$(mktemp -d /tmp/tavi-rt.XXXXXX); chmod 700 "$rt"
export XDG_RUNTIME_DIR="$rt"
trap 'rm -rf "$rt"' EXIT

# Batches: the Qt and test headers and their inline code are compiled once
# per batch of files instead of once per file (a third less CPU time).
common=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVI_UNITY_BUILD=ON
  -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld
  -DCMAKE_MODULE_LINKER_FLAGS=-fuse-ld=lld)

configure() {  # <build dir> [cmake args...]
  local dir=$1; shift
  # A folder an earlier version built with make is configured afresh.
  if [ -f "$dir/CMakeCache.txt" ] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$dir/CMakeCache.txt"; then
    rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
  fi
  cmake -S . -B "$dir" "${common[@]}" "$@" >/dev/null
}

run_build() {  # <build dir> [cmake args...]
  local dir=$1; shift
  configure "$dir" "$@"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$test_jobs" --timeout 300
}

if [ "$jobs" -ge 6 ]; then
  run_build build/normal
fi
# The sanitizer builds at -O1 with line tables only: stack traces keep their
# lines, and the instrumented Qt code compiles about three times faster than
# at -O2 with full debug information.
sanitizer_flags=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"
  -DTAVI_TESTS_BY_SUITE=ON)
# The non-Qt side on its own (any Qt or OpenSSL leaking below app/ fails to
# configure here), with ThreadSanitizer over the tests of the libraries that
# run threads of their own.
configure build/tsan "${sanitizer_flags[@]}" -DTAVI_BUILD_APP=OFF -DTAVI_SANITIZE_THREAD=ON -DTAVI_BUILD_BENCH=OFF
cmake --build build/tsan -j "$jobs"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build/tsan --output-on-failure -j "$test_jobs" --timeout 300 -L "palmhub|modules|discovery|padway"
# Its programs are not position-independent: every test suite is a process
# of its own, and a test program built with AddressSanitizer has hundreds of
# thousands of relocations to apply at each start, a fifth of an empty run.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_build build/asan "${sanitizer_flags[@]}" -DTAVI_SANITIZE=ON -DTAVI_BUILD_BENCH=OFF \
  -DCMAKE_EXE_LINKER_FLAGS="-fuse-ld=lld -no-pie"
