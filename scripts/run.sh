#!/usr/bin/env bash
# Installs what is missing, builds, and starts Sorbel.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build"

program="$root/build/notifier/Sorbel"
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    echo "No display found: starting Sorbel under Xvfb (its windows will not be visible here)."
    exec xvfb-run -a "$program"
fi
exec "$program"
