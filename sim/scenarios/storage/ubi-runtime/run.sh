# shellcheck shell=sh
# The runtime directory is the UBIFS volume ubi1_0 on the configuration
# partition mtd3, the kernel command line names squashfs: the configuration
# write empties the real file system and leaves the flash under it alone;
# the file system goes on working and keeps what is written afterwards.
# shellcheck source=sim/scenarios/flash/flash_lib.sh
. /usr/lib/flashtest/lib.sh
cp /usr/bin/update /tmp/busybox
head -c 1048576 /dev/urandom > /tmp/Program.bin
grep -q "^ubi1_0 /var/runtime ubifs " /proc/mounts || fail "runtime volume not mounted"
mkdir -p /var/runtime/dir /var/runtime/log && echo x > /var/runtime/dir/b && echo y > /var/runtime/.hidden
sync
run flash_prog write-partition /dev/mtd3 /tmp/Program.bin 0x1000000 2 0 0x1000 0x6C0000
expect_has /tmp/run.out "rm -rf /var/runtime/*." "emptied"
expect_has /tmp/run.out "result=0" "result"
expect_no /tmp/run.out "flash_eraseall" "erase"
[ "$(ls /var/runtime)" = "" ] || fail "runtime keeps $(ls /var/runtime)"
# The shell pattern leaves dot files.
[ -e /var/runtime/.hidden ] || fail "dot file removed"
grep -q "^ubi1_0 /var/runtime ubifs rw" /proc/mounts || fail "runtime no longer mounted read-write"

# The file system keeps working, on flash: a file written now is there
# after the volume is mounted again.
mkdir -p /var/runtime/log && echo after > /var/runtime/log/update_record.log && sync
umount /var/runtime || fail "umount"
mount -t ubifs ubi1_0 /var/runtime || fail "mount again"
[ "$(cat /var/runtime/log/update_record.log 2>/dev/null)" = after ] || fail "file lost over the remount"
dmesg | grep -iE "ubifs.*(error|switched to read-only)" && fail "UBIFS errors"
[ "$(cat /sys/class/ubi/ubi1/bad_peb_count)" = 0 ] || fail "bad blocks on mtd3"
finish
