#!/usr/bin/env bash
# Installs what is needed, builds and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
cd build
# Every test has its own time limit (tests/CMakeLists.txt).
ctest --output-on-failure -j2
cd ..
# As root, the tests of the privileged paths once more as an ordinary account.
if [ "$(id -u)" -eq 0 ]; then
  bash scripts/test-unprivileged.sh
fi
