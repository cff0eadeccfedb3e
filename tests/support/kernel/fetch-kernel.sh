#!/bin/sh
# Fetches Debian's own kernel (the package that linux-image-amd64 names) into
# CACHE and unpacks it there, without installing it. Safe to run from several
# tests at once. Prints the unpacked tree's folder; on failure says why on
# standard error and exits 1.
set -eu
cache=${1:?usage: fetch-kernel.sh CACHE}
mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9

if [ -f "$cache/ready" ] && [ -d "$(cat "$cache/ready")/boot" ]; then
    cat "$cache/ready"
    exit 0
fi

package=$(apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-/ { print $2; exit }')
if [ -z "$package" ]; then
    echo "fetch-kernel: apt knows no linux-image-amd64 (run apt-get update)" >&2
    exit 1
fi
work="$cache/$package.part"
rm -rf "$work"
mkdir -p "$work"
# apt's own user cannot write into a root-owned build tree; the download is
# checked against the archive's signed index all the same.
if ! (cd "$work" && apt-get download -q "$package" >"$work.log" 2>&1); then
    echo "fetch-kernel: apt-get download $package failed:" >&2
    cat "$work.log" >&2
    exit 1
fi
dpkg-deb -x "$work"/"$package"_*.deb "$work/root"
rm -f "$work"/"$package"_*.deb "$work.log"
rm -rf "$cache/$package"
mv "$work/root" "$cache/$package"
rmdir "$work"
echo "$cache/$package" >"$cache/ready"
cat "$cache/ready"
