#!/usr/bin/env bash
# Installs what is needed, builds, prepares a demo program folder with a sample task and starts
# the engine and the interface (under Xvfb with a notification area when there is no display).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"
bash scripts/deps.sh
bash scripts/build.sh
DEMO="${VW_DEMO_DIR:-$ROOT/build/demo}"
source scripts/demo_env.sh
demo_prepare 0
trap demo_stop EXIT INT TERM
demo_display
demo_start
cat <<INFO

Vaultwyn is running on display $DISPLAY.
  Program folder: $PROGRAM   (task list: ${PROGRAM}DB/Main List.lst)
  Sample task:    "Demo documents" backs up $DEMO/sample into $DEMO/backups
  The interface lives in the notification area: double-click its icon (or press Win+C) to open
  the main window, then choose Task > Run all tasks. Backups appear in $DEMO/backups.
  To see a display without a screen: bash scripts/screenshot.sh (writes build/screenshots/).
  Output of the programs: $DEMO/engine.out, $DEMO/interface.out
Press Ctrl+C to stop both programs.
INFO
wait "$INTERFACE_PID" || true
