#!/usr/bin/env bash
# Checks the installed product: builds the Debian package, installs it with "dpkg --root" into a
# throw-away root (maintainer scripts run there through DPKG_ROOT), checks the owner and mode of
# every file, validates the desktop entries and the service unit, compares the packaged unit with
# the one the service library writes, and purges the package again. As root it also runs the
# engine (root) and the interface (another account in the engine's group) from the installed
# layout under Xvfb and backs up a folder through the pipes. Not part of ctest: it needs dpkg and,
# for the last part, root.
#   VW_BUILD_DIR   build folder (default build)
#   VW_KEEP=1      keep the throw-away root (its path is printed)
set -euo pipefail
REPO="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${VW_BUILD_DIR:-$REPO/build}"
cd "$REPO"

fail() { echo "FAIL: $*" >&2; exit 1; }
note() { echo "== $*"; }

[ -f "$BUILD/build.ninja" ] || bash scripts/build.sh
cmake --build "$BUILD" -j2 --target vw_installed >/dev/null
rm -f "$BUILD"/vaultwyn_*.deb
(cd "$BUILD" && cpack -G DEB >/dev/null)
DEB=$(ls "$BUILD"/vaultwyn_*.deb)
note "package: $DEB"
dpkg-deb -I "$DEB" | sed -n '/Depends/p'
dpkg-deb -f "$DEB" Depends | grep -q 'polkitd' && dpkg-deb -f "$DEB" Depends | grep -q 'pkexec' \
  || fail "the package does not depend on polkitd and pkexec"
! dpkg-deb -f "$DEB" Depends Recommends Suggests | grep -q 'policykit-1' || fail "the package names policykit-1"

# lintian: no error, and every warning that stays has an override with its reason.
if command -v lintian >/dev/null; then
  lintian --tag-display-limit 0 "$DEB" >"$BUILD/lintian.log" 2>&1 || true
  grep -E '^[EW]: ' "$BUILD/lintian.log" && fail "lintian (above; overrides in dist/debian/vaultwyn.lintian-overrides)"
  note "lintian: no error or warning left"
else
  echo "lintian not installed: package not checked"
fi

WORK=$(mktemp -d /tmp/vw-install-test.XXXXXX)
PIDS=()
cleanup() {
  local i
  for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do kill "${PIDS[$i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  if [ "${VW_KEEP:-0}" = 1 ]; then echo "kept: $WORK"; else rm -rf "$WORK"; fi
}
trap cleanup EXIT INT TERM

# A throw-away root with an empty dpkg database.
TR="$WORK/root"
mkdir -p "$TR/var/lib/dpkg/info" "$TR/var/lib/dpkg/updates" "$TR/etc"
: >"$TR/var/lib/dpkg/status"
DPKG=(dpkg --root="$TR" --force-script-chrootless --force-depends --log=/dev/null)
[ "$(id -u)" -eq 0 ] || DPKG=(fakeroot "${DPKG[@]}" --force-not-root)
"${DPKG[@]}" -i "$DEB" >"$WORK/dpkg-install.log" 2>&1 || { cat "$WORK/dpkg-install.log"; fail "dpkg -i"; }
note "installed into $TR"

P="$TR/usr/lib/vaultwyn"
for f in VWInterface Vaultwyn VWService VWServiceHelper libVWNTW.so libVWNTSecW.so Languages/english.kui \
         Languages/english.kms; do
  [ -f "$P/$f" ] || fail "missing $P/$f"
done
[ -d "$P/Help" ] || fail "missing $P/Help"
for f in usr/share/applications/vaultwyn-interface.desktop usr/share/vaultwyn/VWBMService.service \
         usr/share/polkit-1/actions/org.vaultwyn.administer.policy usr/share/polkit-1/rules.d/50-vaultwyn.rules \
         usr/share/doc/vaultwyn/copyright usr/share/doc/vaultwyn/changelog.Debian.gz \
         usr/lib/sysusers.d/vaultwyn.conf usr/lib/tmpfiles.d/vaultwyn.conf \
         usr/share/icons/hicolor/scalable/apps/vaultwyn.svg usr/share/icons/hicolor/48x48/apps/vaultwyn.png \
         usr/share/icons/hicolor/256x256/apps/vaultwyn.png; do
  [ -f "$TR/$f" ] || fail "missing /$f"
done
# Programs and libraries that the build has land too.
for f in VWDecompressor VWTranslator; do
  [ ! -x "$BUILD/bin/$f" ] || [ -x "$P/$f" ] || fail "$f is built but not installed"
done
[ ! -f "$BUILD/bin/libVWDecryptorW.so" ] || [ -f "$P/libVWDecryptorW.so" ] || fail "libVWDecryptorW.so not installed"
# The decompressor restores without the widget libraries; its windows are the module beside it.
[ ! -f "$BUILD/bin/libVWDecompressorUI.so" ] || [ -f "$P/libVWDecompressorUI.so" ] || fail "libVWDecompressorUI.so not installed"
[ ! -x "$P/VWDecompressor" ] || ! readelf -d "$P/VWDecompressor" | grep -Eq 'libQt6(Widgets|Gui)' \
  || fail "VWDecompressor links the widget libraries itself"
# The sound module sits beside the program, which loads Qt Multimedia only through it.
[ ! -f "$BUILD/bin/libVWSound.so" ] || [ -f "$P/libVWSound.so" ] || fail "libVWSound.so not installed"
! readelf -d "$P/VWInterface" | grep -q 'libQt6Multimedia' || fail "VWInterface links Qt Multimedia itself"
[ ! -f "$BUILD/bin/libVWSound.so" ] || dpkg-deb -f "$DEB" Depends | grep -q libqt6multimedia6 \
  || fail "the package does not depend on Qt Multimedia, which the sound module needs"
[ ! -x "$BUILD/bin/VWDecompressor" ] || [ -f "$TR/usr/share/applications/vaultwyn-decompressor.desktop" ] \
  || fail "no desktop entry for the decompressor"

# The maintainer scripts made the group and the folders.
grep -q '^vaultwyn:' "$TR/etc/group" || fail "postinst made no group vaultwyn"
GID=$(awk -F: '$1 == "vaultwyn" { print $3 }' "$TR/etc/group")
for l in DB Settings; do
  [ -L "$P/$l" ] || fail "$P/$l is no link"
  [ "$(readlink "$P/$l")" = "/var/lib/vaultwyn/$l" ] || fail "$P/$l leads to $(readlink "$P/$l")"
  [ -d "$TR/var/lib/vaultwyn/$l/" ] || fail "$P/$l leads nowhere"
done
# The programs users start are on PATH; each finds the program folder through its real path.
for pair in vaultwyn:VWInterface vaultwyn-decompressor:VWDecompressor vaultwyn-translator:VWTranslator; do
  [ ! -x "$P/${pair#*:}" ] && continue
  [ "$(readlink "$TR/usr/bin/${pair%%:*}")" = "../lib/vaultwyn/${pair#*:}" ] || fail "/usr/bin/${pair%%:*}"
done
# The copyright file is machine-readable.
head -1 "$TR/usr/share/doc/vaultwyn/copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
  || fail "copyright is not machine-readable"

# Every file's owner and mode.
python3 - "$TR" "$GID" <<'PY'
import os, stat, sys
root, gid = sys.argv[1], int(sys.argv[2])
private = ("/var/lib/vaultwyn", "/run/vaultwyn")
expected_dirs = {"/var/lib/vaultwyn": 0o750, "/var/lib/vaultwyn/DB": 0o2770,
                 "/var/lib/vaultwyn/Settings": 0o2770, "/run/vaultwyn": 0o3770}
bad = []
seen = 0
for dirpath, dirnames, filenames in os.walk(root):
    rel_dir = dirpath[len(root):] or "/"
    if rel_dir.startswith("/var/lib/dpkg"):
        continue
    for name in dirnames + filenames:
        path = os.path.join(dirpath, name)
        rel = path[len(root):]
        if rel.startswith("/var/lib/dpkg") or rel.startswith("/etc/"):
            continue
        st = os.lstat(path)
        seen += 1
        mode = stat.S_IMODE(st.st_mode)
        if stat.S_ISLNK(st.st_mode):
            continue
        if st.st_uid != 0:
            bad.append(f"{rel}: owner {st.st_uid}, not root")
        if st.st_gid not in (0, gid):
            bad.append(f"{rel}: group {st.st_gid}")
        if mode & stat.S_IWOTH:
            bad.append(f"{rel}: writable by others ({mode:o})")
        if mode & stat.S_ISUID or (mode & stat.S_ISGID and rel not in expected_dirs):
            bad.append(f"{rel}: set-ID bit ({mode:o})")
        if rel.startswith(private) and mode & 0o007:
            bad.append(f"{rel}: reachable by others ({mode:o})")
        if rel in expected_dirs:
            if mode != expected_dirs[rel] or st.st_gid != gid:
                bad.append(f"{rel}: {mode:o} group {st.st_gid}, expected {expected_dirs[rel]:o} group {gid}")
        elif stat.S_ISREG(st.st_mode):
            executable = rel.startswith("/usr/lib/vaultwyn/") and os.sep not in rel[len("/usr/lib/vaultwyn/"):] \
                and not rel.endswith(".so")
            want = 0o755 if executable else 0o644
            if mode != want:
                bad.append(f"{rel}: mode {mode:o}, expected {want:o}")
        elif stat.S_ISDIR(st.st_mode) and mode != 0o755:
            bad.append(f"{rel}: folder mode {mode:o}, expected 755")
for d in expected_dirs:
    if not os.path.isdir(root + d):
        bad.append(f"{d}: missing")
if bad:
    print("\n".join(bad))
    sys.exit(1)
print(f"{seen} files and folders checked")
PY
note "owners and modes"

# Desktop entries and the unit.
if command -v desktop-file-validate >/dev/null; then
  for f in "$TR"/usr/share/applications/*.desktop; do desktop-file-validate "$f" || fail "$f"; done
  note "desktop entries valid"
else
  echo "desktop-file-validate not installed: desktop entries not validated"
fi
UNIT="$TR/usr/share/vaultwyn/VWBMService.service"
if command -v systemd-analyze >/dev/null; then
  # Verified with the program path inside the throw-away root, where the program is.
  mkdir -p "$WORK/verify"
  sed "s#\"/usr/lib/vaultwyn/#\"$P/#" "$UNIT" >"$WORK/verify/VWBMService.service"
  systemd-analyze verify "$WORK/verify/VWBMService.service" || fail "systemd-analyze verify"
  note "unit verified"
else
  echo "systemd-analyze not installed: unit not verified"
fi

# The packaged unit is the one the service library writes for the system account.
mkdir -p "$WORK/fakebin" "$WORK/units"
printf '#!/bin/sh\nexit 0\n' >"$WORK/fakebin/systemctl"
chmod 700 "$WORK/fakebin/systemctl"
PATH="$WORK/fakebin:$PATH" VW_SYSTEMD_UNIT_DIR="$WORK/units" VW_NO_PKEXEC=1 \
  python3 - "$P/libVWNTW.so" "$(sed -n 's/^Description=//p' "$UNIT")" <<'PY'
import ctypes, sys
lib = ctypes.CDLL(sys.argv[1])
w = lambda s: ctypes.create_string_buffer(s.encode("utf-16-le") + b"\0\0")
r = lib.InstallService(w("VWBMService"), w(sys.argv[2]), w("/usr/lib/vaultwyn/VWService"), None, None)
sys.exit(r)
PY
cmp "$WORK/units/VWBMService.service" "$UNIT" || fail "the packaged unit differs from the library's"
note "packaged unit = library's unit"

# Two accounts: the engine as root, the interface as another account in the engine's group.
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIPPED: the two-account run needs root"
elif ! command -v Xvfb >/dev/null || ! command -v setpriv >/dev/null; then
  echo "SKIPPED: the two-account run needs Xvfb and setpriv"
else
  bash "$REPO/scripts/test-install-accounts.sh" "$TR" "$WORK" "$BUILD"
fi

"${DPKG[@]}" -P vaultwyn >"$WORK/dpkg-purge.log" 2>&1 || { cat "$WORK/dpkg-purge.log"; fail "dpkg -P"; }
[ ! -e "$TR/var/lib/vaultwyn" ] || fail "purge left /var/lib/vaultwyn"
[ ! -e "$TR/usr/lib/vaultwyn" ] || fail "purge left /usr/lib/vaultwyn: $(ls -A "$TR/usr/lib/vaultwyn")"
[ ! -e "$TR/usr/bin/vaultwyn" ] || fail "purge left /usr/bin/vaultwyn"
note "purged"
echo "install test passed"
