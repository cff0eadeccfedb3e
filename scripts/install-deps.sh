#!/usr/bin/env bash
# Installs the Debian packages of scripts/packages.txt that are missing.
# Says nothing when everything is there already. Packages marked
# "# test-only" there are installed only with --tests (the test command):
# the program never needs them.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
with_tests=0
[[ "${1:-}" == --tests ]] && with_tests=1

missing=()
while read -r pkg rest; do
    [[ -z "$pkg" || "$pkg" == \#* ]] && continue
    [[ "$rest" == *"# test-only"* && "$with_tests" != 1 ]] && continue
    status="$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)"
    [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done < "$here/packages.txt"

((${#missing[@]} == 0)) && exit 0

sudo=""
if [[ "$(id -u)" != 0 ]]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
