#!/usr/bin/env bash
# Builds a release with the simulated board and runs the capture program's soak:
#   scripts/soak-sigcap.sh [--seconds 60] [--rate 200] [--dir /tmp]
# --dir is where the dump files go (a temporary folder inside it, removed at the end); the
# dump of a minute at 200 MB/s takes 12 GB, so it should be a disk that keeps up.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
build=build/bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQZ_BUILD_TESTS=ON -DQZ_BUILD_BENCH=ON
cmake --build "$build" --parallel 6 --target bench_sigcapsoak
exec "$build/bench/bench_sigcapsoak" "$@"
