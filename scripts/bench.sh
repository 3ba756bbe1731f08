#!/bin/bash
# Runs the benchmarks behind docs/performance.md once and prints their figures as one table:
# ours, the neighbour measured in the same run, and the ratio.
# Usage: scripts/bench.sh [BUILD_FOLDER]   (default: build; the benchmarks must be built)
set -euo pipefail
build=${1:-build}
bench=$build/bench
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

run() { # name program filter
    "$bench/$2" --benchmark_filter="$3" --benchmark_format=json >"$out/$1.json" 2>"$out/$1.err" || {
        echo "$2 failed:" >&2
        cat "$out/$1.err" >&2
        exit 1
    }
}

run mainwin bench_mainwin '.'
run storage bench_storage 'LoadList|SaveList|FilledList|LoadHistory'
run sizeofpath bench_sizeofpath 'BM_SizeOfPath/'
run engine bench_engine 'EngineCopy|EngineZip'
run link bench_link 'StatusToProgress'
run taskview bench_taskview '.'

python3 - "$out" <<'EOF'
import json, sys, os
out = sys.argv[1]
def load(name, whole=False):
    with open(os.path.join(out, name + ".json")) as f:
        return {(b["name"] if whole else b["name"].split("/")[0]): b for b in json.load(f)["benchmarks"]}
m, s, z, e, t = (load(n) for n in ("mainwin", "storage", "sizeofpath", "engine", "taskview"))
l = load("link", whole=True)
rows = [
    ("start-up to the tray icon, 10 tasks", f'{m["BM_StartupToTray"]["ms"]:.1f} ms',
     f'bare Qt program {m["BM_StartupToTray"]["bare_ms"]:.1f} ms', m["BM_StartupToTray"]["ratio"], "1.3x"),
    ("resident memory idle, 1,000 tasks", f'{m["BM_IdleMemory"]["RSS_MiB"]:.1f} MiB',
     f'bare Qt program {m["BM_IdleMemory"]["bare_RSS_MiB"]:.1f} MiB', m["BM_IdleMemory"]["ratio"], "1.3x"),
    ("`LoadList`, 10,000 tasks", f'{s["BM_LoadList10000"]["ms"]:.0f} ms',
     f'iconv {s["BM_LoadList10000"]["iconv_ms"]:.0f} ms', s["BM_LoadList10000"]["ratio"], "2x"),
    ("`SaveList`, 10,000 tasks", f'{s["BM_SaveList10000"]["ms"]:.0f} ms',
     f'iconv + dd conv=fsync {s["BM_SaveList10000"]["encode_write_sync_ms"]:.0f} ms',
     s["BM_SaveList10000"]["ratio"], "2x"),
    ("`LoadList`, 10,000 filled tasks", f'{s["BM_LoadFilledList10000"]["ms"]:.0f} ms',
     f'iconv {s["BM_LoadFilledList10000"]["iconv_ms"]:.0f} ms', s["BM_LoadFilledList10000"]["ratio"], "1.5x"),
    ("`SaveList`, 10,000 filled tasks", f'{s["BM_SaveFilledList10000"]["ms"]:.0f} ms',
     f'iconv + dd conv=fsync {s["BM_SaveFilledList10000"]["encode_write_sync_ms"]:.0f} ms',
     s["BM_SaveFilledList10000"]["ratio"], "1.5x"),
    ("history, 100,000 records (after `LoadList`)", f'{s["BM_LoadHistory100000"]["ms"]:.0f} ms',
     f'iconv {s["BM_LoadHistory100000"]["iconv_ms"]:.0f} ms', s["BM_LoadHistory100000"]["ratio"], "2x"),
    ("`SizeOfPath`, 100,000 files", f'{z["BM_SizeOfPath"]["ms"]:.0f} ms',
     f'du -sb {z["BM_SizeOfPath"]["du_ms"]:.0f} ms', z["BM_SizeOfPath"]["ratio"], "0.8x"),
    ("engine copy of 200 x 128 KiB", f'{e["BM_EngineCopy"]["ms"]:.1f} ms',
     f'cp -a + sync -f {e["BM_EngineCopy"]["tool_ms"]:.1f} ms', e["BM_EngineCopy"]["ratio"], "1.0x"),
    ("engine Zip of the same", f'{e["BM_EngineZip"]["ms"]:.0f} ms',
     f'zip -6 {e["BM_EngineZip"]["tool_ms"]:.0f} ms', e["BM_EngineZip"]["ratio"], "keep"),
    ("task list view, 10,000 tasks", f'{t["BM_TaskViewFill10000"]["ms"]:.1f} ms',
     f'QTreeWidget {t["BM_TaskViewFill10000"]["qtreewidget_ms"]:.1f} ms', t["BM_TaskViewFill10000"]["ratio"], "-"),
]
print("| Figure | Ours | Next to it | Ratio | Goal |")
print("|---|---|---|---|---|")
for name, ours, theirs, ratio, goal in rows:
    print(f"| {name} | {ours} | {theirs} | {ratio:.2f}x | {goal} |")
for b in sorted(l):
    r = l[b]
    if "pipes:1" in b:
        print(f'| status to progress (pipes) | mean {r["mean_ms"]:.1f} ms, worst {r["max_ms"]:.1f} ms '
              f'| one pipe message {r["pipe_message_us"]:.0f} us | {r["ratio"]:.1f}x | - |')
    else:
        print(f'| status to progress (shared memory), absolute | mean {r["mean_ms"]:.1f} ms, worst {r["max_ms"]:.1f} ms '
              f'| goal: poll 1 s + a frame | {r["max_vs_goal"]:.2f} of the goal | 1.0 |')
EOF
