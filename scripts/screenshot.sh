#!/usr/bin/env bash
# Shows the program as a user sees it: starts the engine and the interface on a fresh Xvfb
# display with a notification area, opens the main window with the hot key, runs the sample
# task and takes screenshots while the backup runs. Writes build/screenshots/*.png.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"
[ -x build/bin/VWInterface ] || { bash scripts/deps.sh; bash scripts/build.sh; }
DEMO="${VW_DEMO_DIR:-$ROOT/build/demo-shot}"
OUT="$ROOT/build/screenshots"
rm -rf "$DEMO/backups" "$DEMO/program/DB" "$DEMO/program/Settings"
mkdir -p "$OUT"
export VW_DEMO_XVFB=1
source scripts/demo_env.sh
demo_prepare "${VW_SHOT_SAMPLE_MB:-150}" --screenshot
trap demo_stop EXIT INT TERM
demo_display
demo_start
shot() { import -display "$DISPLAY" -window root "$OUT/$1.png"; echo "$OUT/$1.png"; }
sleep 3
shot tray
# The hot key (Win+C) opens the main window.
xdotool key super+c || true
sleep 1.5
if ! xdotool search --name "Vaultwyn 5.3 Server" >/dev/null 2>&1; then
  echo "the hot key did not open the window; starting in main-window mode" >&2
  kill "$INTERFACE_PID" 2>/dev/null || true; sleep 1
  QT_QPA_PLATFORM=xcb "$ROOT/build/bin/VWInterface" /M >"$DEMO/interface.out" 2>&1 &
  INTERFACE_PID=$!; PIDS+=($INTERFACE_PID); sleep 3
fi
WIN=$(xdotool search --name "Vaultwyn 5.3 Server" | head -1)
sleep 0.5
shot main
# Run all tasks: the first toolbar button. The demo settings put the window at 40,30; no window
# manager runs, so the button is clicked where it is on the screen.
xdotool mousemove 100 65 click 1
for i in 1 2 3 4 5 6; do
  sleep 1
  shot "backup-$i"
done
# Two more backups of the task, then its History page (the task row is selected with a click)
# and the properties of its last backup (a double-click on the row), which lists its files.
PAUSE=$(( ${VW_SHOT_SAMPLE_MB:-150} / 15 + 4 ))
for run in 1 2; do
  sleep "$PAUSE"
  xdotool mousemove 100 65 click 1
done
sleep "$PAUSE"
xdotool mousemove 114 110 click 1
sleep 0.5
xdotool mousemove 485 95 click 1
sleep 1
shot history
xdotool mousemove 520 171 click --repeat 2 --delay 80 1
sleep 1.5
shot backup-properties
xdotool key Escape || true
sleep 0.5
# The task's Properties page: the value column takes the free width.
xdotool mousemove 433 97 click 1
sleep 0.5
shot properties
# A window manager from here on, so that the pictures show title bars.
if command -v openbox >/dev/null 2>&1; then
  openbox >/dev/null 2>&1 &
  PIDS+=($!)
  sleep 1.5
fi
# A narrower window: every toolbar button stays in reach (pictures only, no captions).
for w in $(xdotool search --onlyvisible --name "Vaultwyn 5.3 Server"); do xdotool windowsize "$w" 760 560 || true; done
sleep 1.5
shot main-narrow
# Every page of the task editor (on the demo's task), of the FTP editor and of the options dialog,
# the services dialog, the input box and a message box.
# The services come from a stand-in systemctl that only lists, so the picture never depends on
# this machine.
FAKE_BIN="$DEMO/fake-bin"
mkdir -p "$FAKE_BIN"
cat > "$FAKE_BIN/systemctl" <<'FAKE'
#!/bin/sh
[ "$1" = list-units ] || exit 1
cat <<'LIST'
cron.service loaded active running Regular background program processing daemon
cups.service loaded inactive dead CUPS Scheduler
postgresql.service loaded active exited PostgreSQL RDBMS
nightly-sync.service loaded activating start Nightly synchronisation of the shares
ssh.service loaded active running OpenBSD Secure Shell server
old-agent.service loaded failed failed Old monitoring agent
LIST
FAKE
chmod 700 "$FAKE_BIN/systemctl"
PATH="$FAKE_BIN:$PATH" QT_QPA_PLATFORM=xcb "$ROOT/build/tools/VWDialogShots" "$OUT/dialogs" \
  || echo "some dialog pictures were not taken" >&2
# The decompressor as the Tools menu starts it: centred on the screen; the demo's archive typed into
# the Backup field and opened with Enter; then an encrypted backup, whose passphrase is asked for
# (and typed) before its files are listed.
SEALED="$DEMO/sealed"
rm -rf "$SEALED"
if "$ROOT/build/tools/VWDemoSealed" "$DEMO/sample/documents" "$SEALED" "demo passphrase" >/dev/null; then
  QT_QPA_PLATFORM=xcb "$ROOT/build/bin/VWDecompressor" english >"$DEMO/decompressor.out" 2>&1 &
  DECOMPRESSOR_PID=$!
  PIDS+=($DECOMPRESSOR_PID)
  sleep 2
  DWIN=$(xdotool search --name "Vaultwyn Decompressor" | head -1 || true)
  if [ -n "$DWIN" ]; then
    shot decompressor-centred
    ARCHIVE=$(find "$DEMO/backups" -name '*.zip' | head -1)
    xdotool windowfocus "$DWIN" 2>/dev/null || true
    xdotool type --delay 5 "$ARCHIVE"
    xdotool key Return
    sleep 1
    shot decompressor-typed
    xdotool key ctrl+a
    xdotool type --delay 5 "$SEALED/Backup.zip.vwenc"
    xdotool key Return
    sleep 1.5
    shot decompressor-passphrase
    xdotool type --delay 5 "demo passphrase"
    xdotool key Return
    sleep 2
    shot decompressor-encrypted
  else
    echo "the decompressor's window did not open" >&2
  fi
  kill "$DECOMPRESSOR_PID" 2>/dev/null || true
else
  echo "no encrypted backup for the decompressor's pictures" >&2
fi
# The restore window for the demo task's last backup, as History > Restore... starts it.
HISTORY=$(ls "$DEMO/program/DB/"*.kbu 2>/dev/null | head -1 || true)
if [ -n "$HISTORY" ]; then
  BACKUP_ID=$(iconv -f UTF-16LE -t UTF-8 "$HISTORY" | tr -d '\r' | grep -o '{[0-9A-Fa-f-]*}' | tail -n 2 | head -1 || true)
  VW_PROGRAM_DIR="$DEMO/program" QT_QPA_PLATFORM=xcb "$ROOT/build/bin/VWDecompressor" --record "$HISTORY" "$BACKUP_ID" english \
    >"$DEMO/restore.out" 2>&1 &
  RESTORE_PID=$!
  PIDS+=($RESTORE_PID)
  sleep 3
  if xdotool search --name "^Restore$" >/dev/null 2>&1; then
    shot restore-window
  else
    echo "the restore window did not open" >&2
  fi
  kill "$RESTORE_PID" 2>/dev/null || true
else
  echo "no history for the restore window's picture" >&2
fi
echo "Screenshots in $OUT"
