#!/usr/bin/env bash
# Called by test-install.sh as root with the throw-away root of an installed package: the engine
# runs as root and the interface as the account "nobody" with the engine's group, both from the
# installed program folder, under Xvfb; a backup runs end to end through the pipes, whose servers
# check every writer. The machine's own groups, services and folders stay untouched: the run has
# a mount namespace of its own, where the installed /run/vaultwyn of the throw-away root is the
# real /run/vaultwyn, and the group "nogroup" (the primary group of "nobody") plays the part of
# "vaultwyn".
# Usage: test-install-accounts.sh THROWAWAY_ROOT WORK_FOLDER BUILD_FOLDER
set -euo pipefail
if [ -z "${VW_ACCOUNTS_NAMESPACE:-}" ]; then
  exec env VW_ACCOUNTS_NAMESPACE=1 unshare --mount --propagation private bash "$0" "$@"
fi
TR="$1"
WORK="$2"
BUILD="$3"
P="$TR/usr/lib/vaultwyn"
fail() { echo "FAIL: $*" >&2; [ -f "$WORK/engine.out" ] && tail -20 "$WORK/engine.out" >&2; [ -f "$WORK/interface.out" ] && tail -20 "$WORK/interface.out" >&2; exit 1; }

USER_ID=$(id -u nobody)
GROUP=nogroup
GID=$(getent group "$GROUP" | cut -d: -f3)
[ -n "$GID" ] || { echo "SKIPPED: no group $GROUP on this machine"; exit 0; }
command -v xdotool >/dev/null || { echo "SKIPPED: the two-account run needs xdotool"; exit 0; }

chmod 755 "$WORK"
# DB and Settings lead to /var/lib/vaultwyn of the system they are installed on: here that is
# the throw-away root's, never the machine's.
for l in DB Settings; do ln -sfn "$TR/var/lib/vaultwyn/$l" "$P/$l"; done
chgrp "$GID" "$TR/var/lib/vaultwyn" "$TR/var/lib/vaultwyn/DB" "$TR/var/lib/vaultwyn/Settings" "$TR/run/vaultwyn"
# Only inside this namespace: an empty /run with the installed object folder in it.
mount -t tmpfs -o mode=0755 tmpfs /run
mkdir /run/vaultwyn
mount --bind "$TR/run/vaultwyn" /run/vaultwyn
IPC=/run/vaultwyn
SAMPLE="$WORK/sample"
BACKUPS="$WORK/backups"
U="$WORK/user"
mkdir -p "$SAMPLE/letters" "$BACKUPS" "$U/home" "$U/runtime" "$WORK/engine-runtime"
chmod 700 "$WORK/engine-runtime"
printf 'Minutes of the meeting.\n' >"$SAMPLE/minutes.txt"
printf 'Dear Ann,\nthe backup works.\n' >"$SAMPLE/letters/ann.txt"
chmod -R a+rX "$SAMPLE"
chown -R "$USER_ID:$GID" "$U"
chmod 700 "$U/home" "$U/runtime"
cp "$BUILD/tools/VWDemoSetup" "$WORK/VWDemoSetup"
chmod 755 "$WORK/VWDemoSetup"

PIDS=()
stop_all() {
  local i
  for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do kill "${PIDS[$i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap stop_all EXIT

n=91
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp -ac >/dev/null 2>&1 &
PIDS+=($!)
export DISPLAY=":$n"
for _ in $(seq 1 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

# The desktop user: another account, member of the engine's group, nothing inherited from root.
as_user() {
  setpriv --reuid="$USER_ID" --regid="$GID" --groups="$GID" --inh-caps=-all \
    env -i PATH=/usr/bin:/bin HOME="$U/home" XDG_RUNTIME_DIR="$U/runtime" XDG_CONFIG_HOME="$U/home/.config" \
    DISPLAY="$DISPLAY" VW_ENGINE_GROUP="$GROUP" VW_SHUTDOWN_COMMAND=/bin/echo "$@"
}

# The user makes the task list (the task backs up SAMPLE into BACKUPS) and the window settings.
as_user "$WORK/VWDemoSetup" "$P/" "$SAMPLE" "$BACKUPS" --screenshot >/dev/null || fail "demo setup as the user"
chown root:"$GID" "$BACKUPS"
chmod 2770 "$BACKUPS"

# The engine as root, as the installed service runs it: it takes writes from the members of its
# group, with no account named to it.
env -u VW_ENGINE_UID XDG_RUNTIME_DIR="$WORK/engine-runtime" VW_ENGINE_GROUP="$GROUP" "$P/VWService" >"$WORK/engine.out" 2>&1 &
PIDS+=($!)
sleep 1
as_user env QT_QPA_PLATFORM=xcb "$P/VWInterface" /M >"$WORK/interface.out" 2>&1 &
INTERFACE_PID=$!
PIDS+=($INTERFACE_PID)

WIN=""
for _ in $(seq 1 100); do
  WIN=$(xdotool search --name "Vaultwyn 5.3 Server" 2>/dev/null | head -1 || true)
  [ -n "$WIN" ] && break
  sleep 0.2
done
[ -n "$WIN" ] || fail "the interface showed no window"
pgrep -u "$USER_ID" -x VWInterface >/dev/null || fail "the interface does not run as the user"
pgrep -u 0 -x VWService >/dev/null || fail "the engine does not run as root"
sleep 3
# Run all tasks: the first toolbar button (the window stands at 40,30).
xdotool mousemove 100 65 click 1
history_size() { stat -c %s "$P"/DB/*.kbu 2>/dev/null | sort -n | tail -1; }
for _ in $(seq 1 150); do
  [ -n "$(ls -A "$BACKUPS")" ] && [ "$(history_size)" -gt 2 ] 2>/dev/null && break
  sleep 0.2
done
[ -n "$(ls -A "$BACKUPS")" ] || fail "no backup was made"
[ "$(history_size)" -gt 2 ] 2>/dev/null || fail "no history record was written"
echo "backup made: $(cd "$BACKUPS" && ls | head -3 | tr '\n' ' ')"

# What both accounts wrote stays private to them and the group.
bad=$(find "$TR/var/lib/vaultwyn" "$IPC" -perm /o=rwx ! -type l -print)
[ -z "$bad" ] || fail "reachable by others: $bad"
bad=$(find "$TR/var/lib/vaultwyn" -mindepth 2 ! -group "$GID" -print)
[ -z "$bad" ] || fail "not in the engine's group: $bad"
grep -qi "refus\|reject" "$WORK/interface.out" && fail "the interface refused a writer"
echo "== two accounts: engine as root, interface as nobody ($USER_ID) in group $GROUP: backup done"

# A user outside the engine's group is told why instead of seeing an absent engine.
mkdir -p "$U/outsider"
chown "$USER_ID" "$U/outsider"
chmod 700 "$U/outsider"
setpriv --reuid="$USER_ID" --regid="$(id -g daemon)" --clear-groups --inh-caps=-all \
  env -i PATH=/usr/bin:/bin HOME="$U/home" XDG_RUNTIME_DIR="$U/outsider" DISPLAY="$DISPLAY" QT_QPA_PLATFORM=xcb \
  "$P/VWInterface" /M >"$WORK/outsider.out" 2>&1 &
PIDS+=($!)
for _ in $(seq 1 50); do
  grep -q "not a member of the group $GROUP" "$WORK/outsider.out" 2>/dev/null && break
  sleep 0.2
done
grep -q "not a member of the group $GROUP" "$WORK/outsider.out" || { cat "$WORK/outsider.out" >&2; fail "no word about the group"; }
echo "== a user outside the group is told: $(grep -m1 "not a member" "$WORK/outsider.out")"
