#!/usr/bin/env bash
# run-imap-folders.sh [build-dir]: builds imap_folders_benchmark and
# reports, in one run against private Dovecots with Sieve filing, how fast
# mail filed into another folder lights the LED: with NOTIFY beside a bare
# client doing the same NOTIFY SET (the floor), and with STATUS rounds at
# each check on a server without NOTIFY; and what 200 watched folders cost
# in resident memory against one. Not part of the test command.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="${1:-$root/build-bench}"

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSORBEL_BENCHMARKS=ON >/dev/null
cmake --build "$dir" --target imap_folders_benchmark >/dev/null

out="$(mktemp)"
trap 'rm -f "$out"' EXIT
QT_QPA_PLATFORM=offscreen timeout 1800 "$dir/bench/imap_folders_benchmark" >"$out" || true

PYTHONPATH="$root/bench" python3 - "$out" <<'PY'
import sys

from bench_figures import fail, have as have_in, read, verdict
import bench_figures

figures = read(sys.argv[1])


def have(*names):
    return have_in(figures, *names)


f = figures
print("Filed into Lists/dev until the LED goes on, with NOTIFY (ms)")
if have("notify_median_ms", "notify_floor_median_ms"):
    print(f"  {'':34} {'median':>8} {'95th':>8}")
    print(f"  {'program, LED on':34} {f['notify_median_ms']:8.0f} {f['notify_p95_ms']:8.0f}")
    print(f"  {'bare NOTIFY client, STATUS':34} {f['notify_floor_median_ms']:8.0f} {f['notify_floor_p95_ms']:8.0f}")
    if f["notify_missed"]:
        print(f"  deliveries not seen: {f['notify_missed']:.0f}")
    d50 = f["notify_median_ms"] - f["notify_floor_median_ms"]
    print(f"  median within 50 ms of the floor: {d50:+6.0f} ms  {verdict(d50 <= 50 and not f['notify_missed'])}")
else:
    print("  did not run")
    fail()

print()
print("The same without NOTIFY, checked every interval (ms)")
if have("fallback_median_ms"):
    interval = f["fallback_interval_ms"]
    print(f"  median {f['fallback_median_ms']:.0f}, 95th {f['fallback_p95_ms']:.0f}, interval {interval:.0f}")
    print(f"  within one check interval: {verdict(f['fallback_p95_ms'] <= interval and not f['fallback_missed'])}")
else:
    print("  did not run")
    fail()

print()
print("Resident memory: 200 watched folders against one (target within 2 MB)")
if have("memory_one_folder_kib", "memory_many_folders_kib"):
    d = f["memory_many_folders_kib"] - f["memory_one_folder_kib"]
    print(f"  one folder {f['memory_one_folder_kib']:.0f} KB, {f['memory_folders']:.0f} folders "
          f"{f['memory_many_folders_kib']:.0f} KB: {d:+.0f} KB  {verdict(d <= 2048)}")
else:
    print("  did not run")
    fail()
sys.exit(1 if bench_figures.failed else 0)
PY
