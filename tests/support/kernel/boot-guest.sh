#!/bin/sh
# Boots an unpacked Debian kernel under qemu with a small initramfs: static
# busybox, the named modules (with what they depend on, in load order) and the
# given files with their shared libraries, then runs one command in it.
#
#   boot-guest.sh --kernel TREE --work DIR --timeout SECONDS
#                 [--module NAME]... [--file HOST_PATH=GUEST_PATH]... --run COMMAND
#
# The kernel's console goes to DIR/console.txt; the command's standard output
# goes over a second serial port to DIR/results.txt, followed by a line
# "guest-exit=N". The guest powers off when the command ends; qemu is killed
# after SECONDS whatever happens (exit status 124).
set -eu

tree= work= timeout= run= modules= files=
while [ $# -gt 0 ]; do
    case $1 in
        --kernel) tree=$2 ;;
        --work) work=$2 ;;
        --timeout) timeout=$2 ;;
        --module) modules="$modules $2" ;;
        --file) files="$files
$2" ;;
        --run) run=$2 ;;
        *) echo "boot-guest: unknown option $1" >&2; exit 2 ;;
    esac
    shift 2
done
[ -n "$tree" ] && [ -n "$work" ] && [ -n "$timeout" ] && [ -n "$run" ] || {
    echo "boot-guest: --kernel, --work, --timeout and --run are needed" >&2; exit 2; }

busybox=/bin/busybox
if ! file -L "$busybox" | grep -q 'statically linked'; then
    echo "boot-guest: $busybox is not static (install busybox-static)" >&2; exit 2
fi
qemu=$(command -v qemu-system-x86_64) || { echo "boot-guest: qemu-system-x86_64 is missing" >&2; exit 2; }
vmlinuz=$(ls "$tree"/boot/vmlinuz-* | head -n 1)
moddir=$(ls -d "$tree"/lib/modules/* | head -n 1)

root="$work/root"
rm -rf "$root"
mkdir -p "$root/bin" "$root/lib/guest-modules" "$root/proc" "$root/sys" "$root/dev" "$root/tmp" \
    "$root/etc" "$root/run"
cp "$busybox" "$root/bin/busybox"

# Modules: each after the ones it depends on (its .modinfo "depends=" line).
order="$work/modules.order"
: >"$order"
module_file() {
    find "$moddir/kernel" \( -name "$1.ko" -o -name "$1.ko.xz" \) | head -n 1
}
add_module() {
    local name path plain dep
    name=$(echo "$1" | tr _ -)
    grep -qx "$name" "$order" && return 0
    path=$(module_file "$name")
    [ -n "$path" ] || path=$(module_file "$(echo "$1" | tr - _)")
    [ -n "$path" ] || { echo "boot-guest: no module $1 in $moddir (built in?)" >&2; return 0; }
    plain="$root/lib/guest-modules/$name.ko"
    case $path in
        *.xz) xz -dc "$path" >"$plain" ;;
        *) cp "$path" "$plain" ;;
    esac
    for dep in $(tr '\0' '\n' <"$plain" | sed -n 's/^depends=//p' | tr , ' '); do
        add_module "$dep"
    done
    echo "$name" >>"$order"
}
for m in $modules; do add_module "$m"; done

# Files and the shared libraries they load (the loader included).
copy_in() {
    mkdir -p "$root$(dirname "$2")"
    cp -L "$1" "$root$2"
}
echo "$files" | while IFS= read -r pair; do
    [ -n "$pair" ] || continue
    src=${pair%%=*}
    dest=${pair#*=}
    copy_in "$src" "$dest"
    if ldd "$src" >/dev/null 2>&1; then
        ldd "$src" | awk '/=> \// { print $3 } /^\t\// { print $1 }' | while read -r lib; do
            [ -e "$root$lib" ] || copy_in "$lib" "$lib"
        done
    fi
done

{
    echo '#!/bin/busybox sh'
    echo '/bin/busybox --install -s /bin'
    echo 'export PATH=/bin:/sbin:/usr/bin:/usr/sbin'
    echo 'mount -t proc proc /proc; mount -t sysfs sysfs /sys; mount -t devtmpfs devtmpfs /dev'
    echo 'mount -t tmpfs tmpfs /tmp; mount -t tmpfs tmpfs /run'
    echo 'echo "root:x:0:0:root:/tmp:/bin/sh" >/etc/passwd; echo "root:x:0:" >/etc/group'
    while read -r name; do
        echo "insmod /lib/guest-modules/$name.ko || echo 'guest: insmod $name failed' >&2"
    done <"$order"
    echo 'stty -F /dev/ttyS1 raw -echo 2>/dev/null'
    echo 'cd /tmp'
    printf '( %s ) >/dev/ttyS1 2>/dev/console </dev/null\n' "$run"
    echo 'echo "guest-exit=$?" >/dev/ttyS1'
    echo 'sync; poweroff -f'
} >"$root/init"
chmod 755 "$root/init"

(cd "$root" && find . | cpio -o -H newc --quiet) >"$work/initramfs.cpio"

: >"$work/results.txt"
status=0
timeout -k 10 "$timeout" "$qemu" -nographic -no-reboot -monitor none \
    -accel kvm -accel tcg -m 384 -smp 1 -nic none \
    -kernel "$vmlinuz" -initrd "$work/initramfs.cpio" \
    -append "console=ttyS0 panic=-1 quiet loglevel=4" \
    -serial "file:$work/console.txt" -serial "file:$work/results.txt" \
    </dev/null >"$work/qemu.txt" 2>&1 || status=$?
exit $status
