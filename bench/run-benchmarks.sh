#!/usr/bin/env bash
# run-benchmarks.sh [build-dir]: builds the check benchmarks and prints their
# figures: a sweep of 2,000 messages on Dovecot beside a plain Python poplib
# client (and the ratio), the processor time of a 10-second wait on a silent
# server, and the log step with a full log. Not part of the test command.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="${1:-$root/build-bench}"

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSORBEL_BENCHMARKS=ON >/dev/null
cmake --build "$dir" --target check_benchmarks

json="$(mktemp)"
trap 'rm -f "$json"' EXIT
QT_QPA_PLATFORM=offscreen "$dir/bench/check_benchmarks" \
    --benchmark_out="$json" --benchmark_out_format=json

python3 - "$json" <<'PY'
import json, sys

runs = {b["name"].split("/")[0]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}

def seconds(b, key):
    factor = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
    return b[key] * factor

def verdict(ok):
    return "met" if ok else "MISSED"

print()
print("Mail check benchmarks")
failed = False
sweep, poplib = runs.get("BM_Sweep2000_Sorbel"), runs.get("BM_Sweep2000_PythonPoplib")
if sweep and poplib and not sweep.get("error_occurred") and not poplib.get("error_occurred"):
    ours, theirs = seconds(sweep, "real_time"), seconds(poplib, "real_time")
    ratio = ours / theirs
    print(f"  sweep of 2,000 messages, Sorbel:        {ours * 1000:8.1f} ms")
    print(f"  same dialogue, Python poplib:           {theirs * 1000:8.1f} ms")
    session = runs.get("BM_Session2000_Sorbel")
    if session and not session.get("error_occurred"):
        print(f"  (the dialogue alone, Sorbel:            {seconds(session, 'real_time') * 1000:8.1f} ms)")
    print(f"  ratio Sorbel / poplib:                  {ratio:8.2f}   (target <= 1.00: {verdict(ratio <= 1.0)})")
    failed |= ratio > 1.0
else:
    print("  sweep benchmarks did not run (Dovecot missing?)")
    failed = True
wait = runs.get("BM_SilentServerWait10s")
if wait:
    cpu = seconds(wait, "cpu_time")
    print(f"  10 s wait on a silent server, CPU time: {cpu:8.3f} s    (wall {wait.get('wall_s', 0):.1f} s; target < 0.05 s: {verdict(cpu < 0.05)})")
    failed |= cpu >= 0.05
log = runs.get("BM_CheckLog_100k_5000")
if log:
    t = seconds(log, "real_time")
    print(f"  CheckLog, 100,000 lines, 5,000 messages:{t * 1000:8.1f} ms   (target < 50 ms: {verdict(t < 0.05)})")
    failed |= t >= 0.05
sys.exit(1 if failed else 0)
PY
