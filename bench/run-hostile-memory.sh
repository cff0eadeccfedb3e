#!/usr/bin/env bash
# run-hostile-memory.sh [build-dir]: builds hostile_session_memory and runs
# one POP3 session against each hostile server of hostile_pop3.py, printing
# the session's peak resident memory against the 64 MB target. Message
# boxes stay up for a few seconds while the server keeps sending. Last, a
# server whose mailbox is as large as a check may hold shows what that
# limit costs (up to the 96 MB of header memory a session may keep, plus
# the program). Then one IMAP connection against each hostile server of
# hostile_imap.py for 20 s (target < 100 MB). Not part of the test command.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="${1:-$root/build-bench}"

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSORBEL_BENCHMARKS=ON >/dev/null
cmake --build "$dir" --target hostile_session_memory >/dev/null

client="$dir/bench/hostile_session_memory"
target_kib=$((64 * 1024))
failed=0
printf '\nPeak memory of a session against hostile servers (target < 64 MB)\n'
printf '  %-24s %9s %9s  %s\n' "server" "start" "peak" "outcome"
run() {
    local scenario="$1" script="${2:-hostile_pop3.py}" scheme="${3:-}"
    out="$(mktemp)"
    python3 "$root/bench/$script" "$scenario" >"$out" &
    server=$!
    for _ in $(seq 100); do [[ -s "$out" ]] && break; sleep 0.05; done
    port="$(head -n1 "$out")"
    read -r before after result warnings < <(QT_QPA_PLATFORM=offscreen \
        timeout 600 "$client" "${scheme}127.0.0.1:$port" "${SECONDS_EACH:-3}")
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    rm -f "$out"
}
for scenario in endless-greeting endless-header-line endless-header-block \
                flood-during-question flood-after-err replies-to-no-command \
                huge-blocks; do
    run "$scenario"
    verdict="met"
    if ((after >= target_kib)); then verdict="MISSED"; failed=1; fi
    printf '  %-24s %6d KB %6d KB  %s (result %s; %s)\n' "$scenario" "$before" "$after" \
        "$verdict" "$result" "${warnings:-no warning}"
done
printf '\nPeak memory of an IMAP connection over 20 s against hostile servers (target < 100 MB)\n'
printf '  %-24s %9s %9s  %s\n' "server" "start" "peak" "outcome"
imap_target_kib=$((100 * 1024))
for scenario in endless-greeting endless-lf-line endless-literals endless-untagged \
                idle-endless-lf-line idle-endless-untagged; do
    SECONDS_EACH=20 run "$scenario" hostile_imap.py imap://
    verdict="met"
    if ((after >= imap_target_kib)); then verdict="MISSED"; failed=1; fi
    printf '  %-24s %6d KB %6d KB  %s (checks %s; %s)\n' "$scenario" "$before" "$after" \
        "$verdict" "$result" "${warnings:-no trouble}"
done
run fat-fields
limit_kib=$((128 * 1024))
verdict="bounded"
if ((after >= limit_kib)); then verdict="NOT BOUNDED"; failed=1; fi
printf '\nA mailbox as large as a check may hold (96 MB of header memory; not a target of 64 MB)\n'
printf '  %-24s %6d KB %6d KB  %s (result %s; %s)\n' fat-fields "$before" "$after" \
    "$verdict" "$result" "${warnings:-no warning}"
exit "$failed"
