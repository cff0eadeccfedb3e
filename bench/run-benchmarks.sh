#!/usr/bin/env bash
# run-benchmarks.sh [build-dir]: builds the benchmarks and prints their
# figures: for the mail check, a sweep of 2,000 messages on Dovecot beside a
# plain Python poplib client (and the ratio), the processor time of a
# 10-second wait on a silent server, the log step with a full log, and the
# processor time of a check of 100,000 messages with nothing new; for
# harnel, frames per second through its whole event path beside a plain copy
# (and the ratio), and the time of the per-frame step. Exits 1 when a target
# is missed. Not part of the test command.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="${1:-$root/build-bench}"

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSORBEL_BENCHMARKS=ON >/dev/null
cmake --build "$dir" --target check_benchmarks harnel_benchmarks

json="$(mktemp)"
harnel_json="$(mktemp)"
trap 'rm -f "$json" "$harnel_json"' EXIT
status=0
QT_QPA_PLATFORM=offscreen "$dir/bench/check_benchmarks" \
    --benchmark_out="$json" --benchmark_out_format=json

python3 - "$json" <<'PY' || status=1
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
big = runs.get("BM_NothingNewCheck100k")
if big and not big.get("error_occurred"):
    cpu = seconds(big, "cpu_time")
    print(f"  nothing-new check, 100,000 messages, CPU:{cpu * 1000:7.1f} ms   (target < 100 ms: {verdict(cpu < 0.1)})")
    failed |= cpu >= 0.1
else:
    print("  nothing-new check of 100,000 messages did not run (Dovecot missing?)")
    failed = True
sys.exit(1 if failed else 0)
PY

# harnel: the runs are interleaved and repeated, and medians compared, so that
# a busy machine slows both sides alike.
"$dir/bench/harnel_benchmarks" --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
    --benchmark_out="$harnel_json" --benchmark_out_format=json >/dev/null

python3 - "$harnel_json" <<'PY' || status=1
import json, sys

runs = {b["run_name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"]
        if b.get("aggregate_name") == "median"}

def verdict(ok):
    return "met" if ok else "MISSED"

print()
print("harnel benchmarks (medians)")
failed = False
for batch, what in (("1", "one frame per read"), ("32", "32 frames per read")):
    host, copy = runs.get("BM_HostPath/" + batch), runs.get("BM_PlainCopy/" + batch)
    if not host or not copy:
        print(f"  {what}: did not run")
        failed = True
        continue
    ours, plain = host["items_per_second"], copy["items_per_second"]
    ratio = ours / plain
    print(f"  {what}: harnel {ours / 1000:9.1f} k frames/s, plain copy {plain / 1000:9.1f} k frames/s, "
          f"ratio {ratio:4.2f}   (target >= 0.90: {verdict(ratio >= 0.9)})")
    failed |= ratio < 0.9
step, decision = runs.get("BM_FrameStep"), runs.get("BM_FilterReport")
if step and decision:
    ns = step["real_time"] if step["time_unit"] == "ns" else float("nan")
    print(f"  per-frame step (keys, decision, strip): {ns:6.1f} ns   (target < 20 ns: {verdict(ns < 20)})")
    print(f"  side-button decision alone:             {decision['real_time']:6.1f} ns")
    failed |= not ns < 20
else:
    print("  per-frame benchmarks did not run")
    failed = True
sys.exit(1 if failed else 0)
PY
exit $status
