#!/usr/bin/env bash
# Installs what is missing, builds a release and starts chipgui (or sigcap: ./run.sh sigcap).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
build=build/release
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQZ_BUILD_TESTS=OFF -DQZ_BUILD_BENCH=OFF
cmake --build "$build" --parallel "$(nproc)"
program=${1:-chipgui}
if [ ! -x "$build/bin/$program" ]; then
  echo "$program is not part of this build yet." >&2
  exit 1
fi
exec "$build/bin/$program"
