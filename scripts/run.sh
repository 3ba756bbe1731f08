#!/usr/bin/env bash
# Installs what is needed, builds, and shows what the build produced.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
echo "Built program folder: build/bin"
ls -1 build/bin
