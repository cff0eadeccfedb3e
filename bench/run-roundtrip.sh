#!/usr/bin/env bash
# run-roundtrip.sh [build-dir]: builds roundtrip_benchmark and reports, in
# one run, what a check of a 2,000-message Dovecot mailbox costs over a line
# with 20 ms round trips: today's one-command-at-a-time check, the pipelined
# first check, the next check with nothing new, and mpop's own check of the
# same mailbox (when the Debian package mpop is installed), and a first
# check of 100,000 messages over a line with 50 ms round trips beside the
# floor of a client that sends every TOP at once, and a first check as the
# program does it (to the LED) of 2,000, 20,000 and 100,000 messages over
# 20 and 50 ms round trips beside that floor, against the targets. Not
# part of the test command.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="${1:-$root/build-bench}"

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSORBEL_BENCHMARKS=ON >/dev/null
cmake --build "$dir" --target roundtrip_benchmark >/dev/null

json="$(mktemp)"
trap 'rm -f "$json"' EXIT
QT_QPA_PLATFORM=offscreen "$dir/bench/roundtrip_benchmark" \
    --benchmark_out="$json" --benchmark_out_format=json >/dev/null

python3 - "$json" <<'PY'
import json, sys

ROUND_TRIP = 0.020
runs = {}
medians = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("run_type") == "aggregate":
        if b.get("aggregate_name") == "median":
            name, messages, trip = b["run_name"].split("/")[:3]
            medians[(name, int(messages), int(trip))] = b
        continue
    name, arg = b["name"].split("/")[:2]
    runs[(name, arg)] = b

def get(name, delayed):
    b = runs.get((name, "1" if delayed else "0"))
    if not b or b.get("error_occurred"):
        return None
    factor = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
    return b["real_time"] * factor, b.get("bytes", 0)

def verdict(ok):
    return "met" if ok else "MISSED"

failed = False
print()
print("A check of 2,000 messages over a line with 20 ms round trips")
print(f"  {'':34} {'delayed':>9} {'direct':>9} {'round trips':>12} {'on the wire':>12}")
rows = [("today's sequential check", "BM_Sequential", "BM_First"),
        ("pipelined first check", "BM_First", "BM_First"),
        ("next check, nothing new", "BM_NothingNew", "BM_NothingNew"),
        ("mpop, first check", "BM_MpopFirst", "BM_MpopFirst"),
        ("mpop, nothing new", "BM_MpopNothingNew", "BM_MpopNothingNew")]
trips = {}
for label, name, direct_name in rows:
    slow, fast = get(name, True), get(direct_name, False)
    if not slow:
        print(f"  {label:34} did not run")
        continue
    # The direct figure is the same work without the delay: processing and
    # transfer. (Today's check has none of its own: the pipelined one's is
    # no larger.)
    rt = (slow[0] - fast[0]) / ROUND_TRIP if fast else float("nan")
    trips[name] = (slow[0], rt, slow[1])
    direct = f"{fast[0] * 1000:7.0f} ms" if fast else "       -"
    print(f"  {label:34} {slow[0] * 1000:6.0f} ms {direct} {rt:12.1f} {slow[1] / 1000:9.1f} KB")

print()
first, quiet = trips.get("BM_First"), trips.get("BM_NothingNew")
if first:
    ok = first[1] <= 12
    print(f"  first check within 12 round trips plus transfer:    {first[1]:5.1f}   {verdict(ok)}")
    failed |= not ok
else:
    failed = True
if quiet:
    ok = quiet[1] <= 8
    print(f"  nothing new within 8 round trips:                   {quiet[1]:5.1f}   {verdict(ok)}")
    ok2 = quiet[2] < 100_000
    print(f"  nothing new under 100 KB on the wire:               {quiet[2] / 1000:5.1f} KB {verdict(ok2)}")
    failed |= not (ok and ok2)
else:
    failed = True
for ours, theirs, what in (("BM_First", "BM_MpopFirst", "first check"),
                           ("BM_NothingNew", "BM_MpopNothingNew", "nothing new")):
    if ours in trips and theirs in trips:
        ok = trips[ours][0] <= trips[theirs][0]
        print(f"  {what} no slower than mpop: {trips[ours][0] * 1000:6.0f} ms vs {trips[theirs][0] * 1000:6.0f} ms   {verdict(ok)}")
        failed |= not ok
    else:
        print(f"  {what} against mpop: mpop is not installed (apt-get install mpop)")

big, floor = get("BM_BigFirst", True), get("BM_BigFloor", True)
print()
print("A first check of 100,000 messages over a line with 50 ms round trips")
if big and floor:
    ratio = big[0] / floor[0]
    print(f"  pipelined first check:                  {big[0]:7.2f} s")
    print(f"  every TOP sent at once (the floor):     {floor[0]:7.2f} s")
    ok = ratio <= 1.2
    print(f"  within 1.2 times the floor:             {ratio:7.2f}   {verdict(ok)}")
    failed |= not ok
else:
    print("  did not run")
    failed = True
print()
print("A first check as the program does it (empty cache and log), to the LED,")
print("against a client that sends every TOP at once after STAT (medians of 5)")
print(f"  {'messages':>9} {'round trip':>10} {'session':>9} {'to LED':>9} {'floor':>9} {'ratio':>6}")
for (name, messages, trip), b in sorted(medians.items()):
    if name != "BM_ProgramFirst":
        continue
    floor = medians.get(("BM_ProgramFloor", messages, trip))
    if b.get("error_occurred") or not floor or floor.get("error_occurred"):
        print(f"  {messages:>9} {trip:>7} ms  did not run")
        failed = True
        continue
    factor = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
    led = b["real_time"] * factor
    low = floor["real_time"] * factor
    ratio = led / low
    ok = ratio <= 1.1
    failed |= not ok
    print(f"  {messages:>9} {trip:>7} ms {b['session']:8.2f}s {led:8.2f}s {low:8.2f}s {ratio:6.2f} "
          f"{verdict(ok)}")
sys.exit(1 if failed else 0)
PY
