#!/usr/bin/env bash
# Installs what is missing, builds a release and starts chipgui (or sigcap: ./run.sh sigcap).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
build=build/release
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQZ_BUILD_TESTS=OFF -DQZ_BUILD_BENCH=OFF
cmake --build "$build" --parallel "$(nproc)"
program=${1:-chipgui}
exec "$build/bin/$program"
