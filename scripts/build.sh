#!/usr/bin/env bash
# Configures and builds into build/ (two jobs).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVW_WERROR=ON >/dev/null
cmake --build build -j2
