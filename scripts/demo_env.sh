# Shared by run.sh and screenshot.sh: a demo program folder with a sample task, an X display
# with a notification area when there is none, and the engine and the interface started in it.
# Source it; it defines the functions below and uses these variables:
#   DEMO      demo folder (default build/demo)
#   ROOT      the repository

demo_prepare() {
  local sample_mb=${1:-0}
  local mode=${2:-}
  PROGRAM="$DEMO/program/"
  mkdir -p "$PROGRAM" "$DEMO/sample/documents/letters" "$DEMO/backups" "$DEMO/ipc" "$DEMO/runtime"
  chmod 700 "$DEMO/ipc" "$DEMO/runtime"
  # The program folder holds the product's files; the programs themselves run from build/bin.
  cp -r "$ROOT/build/bin/Languages" "$PROGRAM"
  [ -d "$ROOT/build/bin/Help" ] && cp -r "$ROOT/build/bin/Help" "$PROGRAM"
  for lib in "$ROOT"/build/bin/lib*.so; do [ -e "$lib" ] && cp "$lib" "$PROGRAM"; done
  # A small sample folder to back up.
  printf 'Minutes of the planning meeting.\n' > "$DEMO/sample/documents/minutes.txt"
  printf 'Dear Ann,\nthe backup works.\n' > "$DEMO/sample/documents/letters/ann.txt"
  seq 1 2000 > "$DEMO/sample/documents/numbers.csv"
  if [ "$sample_mb" -gt 0 ]; then
    mkdir -p "$DEMO/sample/photos"
    for i in $(seq 1 "$sample_mb"); do
      [ -f "$DEMO/sample/photos/photo$i.raw" ] || head -c 1048576 /dev/urandom > "$DEMO/sample/photos/photo$i.raw"
    done
  fi
  export VW_PROGRAM_DIR="$PROGRAM"
  export VW_IPC_DIR="$DEMO/ipc"
  export XDG_RUNTIME_DIR="$DEMO/runtime"
  export VW_SHUTDOWN_COMMAND="/bin/echo"
  "$ROOT/build/tools/VWDemoSetup" "$PROGRAM" "$DEMO/sample" "$DEMO/backups" $mode >/dev/null
}

demo_display() {
  PIDS=()
  if [ -z "${DISPLAY:-}" ] || [ "${VW_DEMO_XVFB:-0}" = 1 ]; then
    local n=${VW_DEMO_DISPLAY:-77}
    while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
    Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
    PIDS+=($!)
    export DISPLAY=":$n"
    for _ in $(seq 1 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
    # A notification area at the bottom of the screen.
    trayer --edge bottom --align right --widthtype request --height 40 --transparent false \
      --tint 0x2b3a4a --SetDockType true >/dev/null 2>&1 &
    PIDS+=($!)
    sleep 0.5
  fi
}

demo_start() {
  if [ -x "$ROOT/build/bin/Vaultwyn" ]; then
    QT_QPA_PLATFORM=xcb "$ROOT/build/bin/Vaultwyn" >"$DEMO/engine.out" 2>&1 &
    PIDS+=($!)
  else
    echo "The engine stand-in build/bin/Vaultwyn is not built: the interface runs without it." >&2
  fi
  QT_QPA_PLATFORM=xcb "$ROOT/build/bin/VWInterface" "$@" >"$DEMO/interface.out" 2>&1 &
  INTERFACE_PID=$!
  PIDS+=($INTERFACE_PID)
}

demo_stop() {
  local i
  for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do kill "${PIDS[$i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
