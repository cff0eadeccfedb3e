#!/bin/sh
# minimal-desktop.sh ROOT: a Debian 12 system of the smallest kind that still
# shows windows (the minimal base, an X server and a window manager: xvfb,
# openbox), made with debootstrap from the mirror apt uses here. Made once
# and kept for later runs; a made root has ROOT/.complete. Where it cannot be
# made here (not root, no debootstrap), ROOT.unavailable says why and the
# tests that need the root skip; a failed download fails.
set -eu
root=$1
[ -e "$root/.complete" ] && exit 0
rm -f "$root.unavailable"
if [ "$(id -u)" -ne 0 ]; then
    echo "making a system root needs root" > "$root.unavailable"
    exit 0
fi
if ! command -v debootstrap >/dev/null 2>&1; then
    echo "debootstrap is missing (Debian package debootstrap)" > "$root.unavailable"
    exit 0
fi
mirror=$(apt-get indextargets --format '$(REPO_URI)' 'Release: bookworm' 'Identifier: Packages' | head -n 1)
mirror=${mirror:-http://deb.debian.org/debian/}
partial=$root.partial
started=$(date +%s)
for attempt in 1 2 3; do
    rm -rf "$partial"
    if debootstrap --variant=minbase --include=xvfb,openbox bookworm "$partial" "$mirror" > "$root.log" 2>&1; then
        # Nothing of the download is needed later.
        rm -rf "$partial/var/cache/apt/archives"/*.deb "$partial/var/lib/apt/lists"/*_Packages
        rm -rf "$root"
        mv "$partial" "$root"
        touch "$root/.complete"
        echo "made $root from $mirror in $(($(date +%s) - started)) s, $(du -sh "$root" | cut -f1)"
        exit 0
    fi
    echo "debootstrap attempt $attempt failed:"
    tail -n 5 "$root.log"
done
exit 1
