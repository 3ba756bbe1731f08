#!/usr/bin/env bash
# Kill test of the program's saves. A helper process saves the task list, the engine settings,
# the interface settings and a history file, each in two versions by turns; it is killed with
# SIGKILL at a random moment, and every file must then be one of the two versions, whole.
#
#   scripts/torture.sh [ROUNDS] [BUILD_DIR]        (1000 rounds and build/ by default)
#
# Needs the helper program: cmake --build BUILD_DIR --target helper_listwriter
# Exit code 0 when every round passed, 1 when a file was neither version (its folder is kept),
# 2 when the test could not run.
set -u

rounds=${1:-1000}
build=${2:-build}
helper=$build/tests/helper_listwriter
if [[ ! $rounds =~ ^[0-9]+$ ]] || ((rounds < 1)); then
    echo "torture: ROUNDS must be a positive number" >&2
    exit 2
fi
if [[ ! -x $helper ]]; then
    echo "torture: $helper is missing; build it with: cmake --build $build --target helper_listwriter" >&2
    exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/vw-torture.XXXXXX") || exit 2
export VW_IPC_DIR=$work/ipc
files=$work/files
mkfifo "$work/said" || exit 2
keep=0
trap '((keep)) || rm -rf "$work"' EXIT

bad=0 inA=0 inB=0 leftovers=0
start=$(date +%s.%N)
for ((round = 1; round <= rounds; round++)); do
    rm -rf "$files/A" "$files/B"
    "$helper" torture "$files" >"$work/said" 2>>"$work/errors" &
    pid=$!
    exec 3<"$work/said"
    if ! read -r -t 30 word <&3 || [[ $word != ready ]]; then
        exec 3<&-
        kill -9 "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
        echo "torture: round $round: the helper did not get ready within 30 s:" >&2
        cat "$work/errors" >&2
        keep=1
        exit 2
    fi
    exec 3<&-
    # A random moment within the next 0.2 s: many saves run in that time.
    sleep "0.$(printf '%03d' $((RANDOM % 200)))"
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null

    n=0
    while IFS= read -r rel; do
        if cmp -s "$files/$rel" "$files/A/$n"; then
            ((inA++))
        elif cmp -s "$files/$rel" "$files/B/$n"; then
            ((inB++))
        else
            echo "torture: round $round: $rel is neither version ($(stat -c %s "$files/$rel" 2>/dev/null || echo missing) bytes)" >&2
            ((bad++))
            keep=1
        fi
        ((n++))
    done <"$files/files.txt"
    if ((keep)); then
        echo "torture: the files of that round are kept in $files" >&2
        break
    fi
    # A killed save leaves its temporary file behind: count and remove them.
    count=$(find "$files/DB" "$files/Settings" -name '.*' -type f | wc -l)
    ((leftovers += count))
    find "$files/DB" "$files/Settings" -name '.*' -type f -delete
done
end=$(date +%s.%N)
done_rounds=$((round > rounds ? rounds : round))

printf 'torture: %d rounds in %.1f s; files found whole: %d old-or-new (A %d, B %d), %d broken; temporary files left by kills: %d\n' \
    "$done_rounds" "$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.1f", e - s }')" $((inA + inB)) "$inA" "$inB" "$bad" "$leftovers"
((bad == 0)) || exit 1
exit 0
