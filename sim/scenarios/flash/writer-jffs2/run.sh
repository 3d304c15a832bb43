# shellcheck shell=sh
# The partition writer on profile 9 with a jffs2 root: the application goes
# in with nandwrite -p.
# shellcheck source=sim/scenarios/flash/flash_lib.sh
. /usr/lib/flashtest/lib.sh
cp /usr/bin/update /tmp/busybox
head -c $((0x200000)) /dev/urandom > /tmp/Program.bin
run flash_prog write-partition /dev/mtd5 /tmp/Program.bin 0x5C80000 2 0x800 0x100000 0x2380000
expect_has /tmp/run.out "result=0" "application result"
expect_no /tmp/run.out "MTD_PROGRAM" "application label"
[ "$(tail -n 1 /var/sim/calls.log)" = "nandwrite -p /dev/mtd5 -g 2048 -l 1048576 -m /tmp/Program.bin" ] ||
    fail "application tool call: $(tail -n 1 /var/sim/calls.log)"
same_region /dev/mtd5 0 0x100000 /tmp/Program.bin 0x800 "application read back"
finish
