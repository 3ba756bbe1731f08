#!/usr/bin/env bash
# Runs the tests of the privileged paths again as an ordinary account: the service library and
# its helper, the options dialog (service group, autostart, temporary folder) and the main
# window's end-to-end tests. A path that only works as root fails here. As root it runs them as
# $VW_TEST_ACCOUNT (default "vwtest", created when missing: meant for CI machines); as any
# other account it runs them as that account.
#   VW_BUILD_DIR      build folder (default build); where the account cannot reach it, it is
#                     given access lists of its own for the run
#   VW_TEST_ACCOUNT   the ordinary account
#   VW_TEST_REGEX     the tests (ctest -R)
set -euo pipefail
REPO="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$(cd "${VW_BUILD_DIR:-$REPO/build}" && pwd)"
REGEX="${VW_TEST_REGEX:-^(options\.|dist\.|platform\.tst_serviceinstall|main\.tst_(endtoend|options_endtoend|mainwindow))}"
ACCOUNT="${VW_TEST_ACCOUNT:-vwtest}"

fail() { echo "FAIL: $*" >&2; exit 1; }

if [ "$(id -u)" -ne 0 ]; then
  exec ctest --test-dir "$BUILD" -R "$REGEX" --output-on-failure -j2
fi

if ! id "$ACCOUNT" >/dev/null 2>&1; then
  useradd --system --user-group --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$ACCOUNT"
fi
[ "$(id -u "$ACCOUNT")" -ne 0 ] || fail "$ACCOUNT is root"

as_account() { runuser -u "$ACCOUNT" -- "$@"; }
readable() {
  for f in "$BUILD/CTestTestfile.cmake" "$BUILD/bin/Languages/english.kui" "$BUILD/bin/libVWNTW.so"; do
    as_account test -r "$f" || return 1
  done
}
# A checkout below a private folder (a root home, say): the account gets what it needs through
# access lists of its own (passing through the folders above, reading the checkout), taken back
# at the end; nobody else gains anything.
GRANTED=()
revoke() {
  local d
  for d in "${GRANTED[@]}"; do setfacl -x "u:$ACCOUNT" "$d" 2>/dev/null || true; done
  [ ! -f "$BUILD/.vw-acl-granted" ] || { setfacl -R -x "u:$ACCOUNT" "$REPO" 2>/dev/null || true; rm -f "$BUILD/.vw-acl-granted"; }
}
trap revoke EXIT
if ! readable; then
  command -v setfacl >/dev/null || fail "$ACCOUNT cannot read the build folder and setfacl is missing"
  d="$(dirname "$REPO")"
  while [ "$d" != "/" ]; do
    if ! as_account test -x "$d"; then setfacl -m "u:$ACCOUNT:x" "$d" && GRANTED+=("$d"); fi
    d="$(dirname "$d")"
  done
  if ! readable; then
    setfacl -R -m "u:$ACCOUNT:rX" "$REPO" && touch "$BUILD/.vw-acl-granted"
  fi
  readable || fail "$ACCOUNT cannot read the build folder $BUILD"
fi

# The account's own temporary folder (every test makes its folders below it) and a ctest folder
# of its own, which takes the build's tests by reference, so that nothing in the build is
# written.
WORK=$(as_account mktemp -d /tmp/vw-unprivileged.XXXXXX)
trap 'rm -rf "$WORK"; revoke' EXIT
as_account sh -c "printf 'subdirs(\"%s\")\n' '$BUILD' > '$WORK/CTestTestfile.cmake'; mkdir '$WORK/tmp'"
echo "== the tests again as $ACCOUNT ($(id -u "$ACCOUNT"))"
cd "$WORK"
as_account env -i PATH="/usr/local/bin:/usr/bin:/bin" HOME="$WORK" TMPDIR="$WORK/tmp" LANG=C.UTF-8 \
  ctest --test-dir "$WORK" -R "$REGEX" --output-on-failure -j2
