#!/usr/bin/env bash
# Builds the model, net, link, engine, platform, ui, task, options and siblings tests with AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer into build-asan/ and runs them. Any sanitizer report, in a test or in
# a program a test starts, fails the run. Expects the packages of scripts/deps.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
dir=build-asan
folders=(model net link engine platform ui task options siblings)

launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVW_WERROR=ON -DVW_ASAN=ON -DVW_BENCH=OFF \
  "${launcher[@]}" >/dev/null

targets=()
for f in "${folders[@]}"; do
  for src in tests/"$f"/tst_*.cpp; do
    targets+=("$(basename "$src" .cpp)")
  done
done
cmake --build "$dir" -j2 --target "${targets[@]}"

# Reports go to files (printed at the end), so that a report from a program a test started, whose
# output the test may not show, fails the run too.
reports="$root/$dir/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:log_exe_name=1:log_path=$reports/asan"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_exe_name=1:log_path=$reports/ubsan"

labels=$(IFS='|'; echo "${folders[*]}")
status=0
(cd "$dir" && ctest --output-on-failure -j2 -L "^($labels)\$") || status=$?

if compgen -G "$reports/*" >/dev/null; then
  for f in "$reports"/*; do
    echo "=== sanitizer report $f"
    cat "$f"
  done
  echo "Sanitizer reports were written: failing." >&2
  status=1
fi
exit "$status"
