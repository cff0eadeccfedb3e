#!/usr/bin/env bash
# run-imap-push.sh [build-dir]: builds imap_push_benchmark and reports, in
# one run against a private Dovecot, how fast IMAP push is and what idling
# costs: delivery to the LED switched on and another client's \Seen to
# the LED switched off, each beside a bare IDLE client on the same mailbox (the
# floor); the first check of 10,000 unseen messages over a line with 20 ms
# round trips; the program's first check to the LED of 100 and 10,000
# messages over 20 and 50 ms round trips beside a bare client that pipelines
# all IMAP allows (within one round trip of it); resident memory per idling
# account; the process's wake-ups while idle. Not part of the test command.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="${1:-$root/build-bench}"

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSORBEL_BENCHMARKS=ON >/dev/null
cmake --build "$dir" --target imap_push_benchmark >/dev/null

out="$(mktemp)"
trap 'rm -f "$out"' EXIT
QT_QPA_PLATFORM=offscreen timeout 1800 "$dir/bench/imap_push_benchmark" >"$out" || true

PYTHONPATH="$root/bench" python3 - "$out" <<'PY'
import os
import sys

from bench_figures import fail, have as have_in, read, verdict
import bench_figures

figures = read(sys.argv[1])


def have(*names):
    return have_in(figures, *names)


def against_floor(title, key, program, floor, missed_what):
    """One timing beside the bare IDLE client's; False when it did not run."""
    print(title)
    if not have(f"{key}_median_ms", f"{key}_floor_median_ms"):
        print("  did not run")
        return False
    f = figures
    missed = f[f"{key}_missed"]
    print(f"  {'':28} {'median':>8} {'95th':>8}")
    print(f"  {program:28} {f[key + '_median_ms']:8.0f} {f[key + '_p95_ms']:8.0f}")
    print(f"  {floor:28} {f[key + '_floor_median_ms']:8.0f} {f[key + '_floor_p95_ms']:8.0f}")
    if missed:
        print(f"  {missed_what} not seen within 10 s: {missed:.0f}")
    d50 = f[key + "_median_ms"] - f[key + "_floor_median_ms"]
    d95 = f[key + "_p95_ms"] - f[key + "_floor_p95_ms"]
    print(f"  median within 50 ms of the floor:           {d50:+6.0f} ms  {verdict(d50 <= 50 and not missed)}")
    print(f"  95th percentile within 200 ms of the floor: {d95:+6.0f} ms  {verdict(d95 <= 200)}")
    return True

if not against_floor("Push: a message moved into new/ until the LED goes on (ms)", "push",
                     "program, LED on", "bare IDLE client, EXISTS", "deliveries"):
    fail()
print()
if not against_floor("Seen elsewhere: another client's \\Seen until the LED goes out (ms)", "seen",
                     "program, LED off", "bare IDLE client, FETCH", "changes"):
    fail()

print()
print("First check of 10,000 unseen messages over 20 ms round trips")
if have("first_median_s"):
    f = figures
    print(f"  messages reported: {f['first_found']:.0f}")
    print(f"  median {f['first_median_s']:.2f} s, slowest {f['first_worst_s']:.2f} s; under 2 s: "
          f"{verdict(f['first_worst_s'] < 2)}")
else:
    print("  did not run")
    fail()

print()
print("First check to the LED (empty settings folder) beside a bare client that pipelines")
print("all IMAP allows, on the same mailbox and line (medians of 7, taking turns)")
print(f"  {'messages':>9} {'round trip':>10} {'program':>9} {'floor':>9} {'above':>9}")
for messages in (100, 10000):
    for trip in (20, 50):
        key = f"floor_{messages}_{trip}"
        if not have(key + "_program_median_ms", key + "_floor_median_ms"):
            print(f"  {messages:>9} {trip:>7} ms  did not run")
            fail()
            continue
        program, floor = figures[key + "_program_median_ms"], figures[key + "_floor_median_ms"]
        above = program - floor
        print(f"  {messages:>9} {trip:>7} ms {program:6.0f} ms {floor:6.0f} ms {above:+6.0f} ms  "
              f"within one round trip: {verdict(above <= trip)}")
print("  (load average at the end of the run: %.1f %.1f %.1f on %d cores)"
      % (*os.getloadavg(), os.cpu_count()))

print()
print("Resident memory per idling account (target under 1 MB)")
for kind in ("plain", "tls"):
    key = f"memory_{kind}_kib_per_account"
    if key in figures:
        print(f"  {kind:6} {figures[key]:8.0f} KB   {verdict(figures[key] < 1024)}")
    else:
        print(f"  {kind:6} did not run")
        fail()

print()
print("Wake-ups while idle, the server silent (voluntary context switches)")
if "idle_wakeups" in figures:
    f = figures
    # One is the timer that ends the quiet time. The whole process also
    # counts Qt's worker threads that end by themselves after idle seconds.
    print(f"  {f['idle_accounts']:.0f} accounts over {f['idle_seconds']:.0f} s, event loop: {f['idle_wakeups']:.0f} "
          f"(whole process {f['idle_process_wakeups']:.0f}; still idling: {f['idle_still_idling']:.0f})   "
          f"{verdict(f['idle_wakeups'] <= 1 and f['idle_still_idling'] == f['idle_accounts'])}")
else:
    print("  did not run")
    fail()
sys.exit(1 if bench_figures.failed else 0)
PY
