#!/usr/bin/env bash
# Runs the tests of a plain build (no sanitizers) with every new thread starting its work late,
# as on a loaded machine:
#   scripts/delayed-thread-start.sh [ms] [ctest arguments]
# ms defaults to 100. The sanitizers intercept thread creation themselves, so the wrapper is
# preloaded into the plain build only. It is added to LD_PRELOAD, not put in its place: the
# tests that run under umockdev-wrapper keep their own preloaded library and get the delay too.
set -euo pipefail
cd "$(dirname "$0")/.."
delay=100
if [[ $# -gt 0 && $1 =~ ^[0-9]+$ ]]; then
    delay=$1
    shift
fi
build=build/plain
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug
cmake --build "$build" --parallel 4
wrapper=$PWD/$build/delayed-thread-start.so
cc -shared -fPIC -O2 -Wall -Wextra -o "$wrapper" scripts/delayed-thread-start.c -ldl
cd "$build"
QZ_THREAD_START_DELAY_MS=$delay LD_PRELOAD="$wrapper${LD_PRELOAD:+:$LD_PRELOAD}" \
    exec ctest --output-on-failure "$@"
