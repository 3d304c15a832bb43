# shellcheck shell=sh
# The partition writer on profile 9 with a yaffs2 root.
# shellcheck source=sim/scenarios/flash/flash_lib.sh
. /usr/lib/flashtest/lib.sh
cp /usr/bin/update /tmp/busybox
head -c $((0x300000)) /dev/urandom > /tmp/Program.bin
calls=/var/sim/calls.log

# Application: a yaffs2 image with its OOB bytes, nandwrite -o.
run flash_prog write-partition /dev/mtd5 /tmp/Program.bin 0x5C80000 2 0x1000 $((2112 * 64)) 0x2380000
expect_has /tmp/run.out "result=0" "application result"
expect_has /tmp/run.out "MTD_PROGRAM" "application label"
[ "$(tail -n 1 $calls)" = "nandwrite -o /dev/mtd5 -g 4096 -l 135168 -m /tmp/Program.bin" ] ||
    fail "application tool call: $(tail -n 1 $calls)"
same_region /dev/mtd5 0 2048 /tmp/Program.bin 0x1000 "application page 0"
same_region /dev/mtd5 2048 2048 /tmp/Program.bin $((0x1000 + 2112)) "application page 1"

# Boot loader with a flash file system named: nandwrite -p, no label.
run flash_prog write-partition /dev/mtd1 /tmp/Program.bin 0x180000 2 0 0x40000 0x140000
expect_has /tmp/run.out "result=0" "boot loader result"
expect_no /tmp/run.out "MTD_BOOTLOAD" "boot loader label"
[ "$(tail -n 1 $calls)" = "nandwrite -p /dev/mtd1 -g 0 -l 262144 -m /tmp/Program.bin" ] ||
    fail "boot loader tool call: $(tail -n 1 $calls)"
same_region /dev/mtd1 0 0x40000 /tmp/Program.bin 0 "boot loader read back"

# Configuration on a flash file system: erased, nothing written.
update flashcp -l 0x40000 /tmp/Program.bin /dev/mtd3 > /dev/null
touch /var/runtime/keep
n=$(wc -l < $calls)
run flash_prog write-partition /dev/mtd3 /tmp/Program.bin 0x1000000 2 0 0x1000 0x6C0000
expect_has /tmp/run.out "result=0" "configuration result"
expect_has /tmp/run.out "Write flash over." "configuration over"
erased /dev/mtd3 0 0x40000 "configuration erased"
[ -e /var/runtime/keep ] || fail "/var/runtime emptied"
[ "$(wc -l < $calls)" = "$n" ] || fail "a board tool wrote the configuration"

# With the runtime directory on the UBI volume it is emptied instead.
update flashcp -l 0x20000 /tmp/Program.bin /dev/mtd3 > /dev/null
mount -t tmpfs ubi1_0 /var/runtime && touch /var/runtime/a
run flash_prog write-partition /dev/mtd3 /tmp/Program.bin 0x1000000 2 0 0x1000 0x6C0000
expect_has /tmp/run.out "rm -rf /var/runtime/*." "UBI runtime emptied"
[ -z "$(ls -A /var/runtime)" ] || fail "UBI runtime keeps files"
not_erased /dev/mtd3 0 0x20000 "configuration kept with UBI runtime"
umount /var/runtime
finish
