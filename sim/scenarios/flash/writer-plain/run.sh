# shellcheck shell=sh
# The partition writer on profile 9 with a kernel command line that names
# none of yaffs2, jffs2, squashfs and ext4.
# shellcheck source=sim/scenarios/flash/flash_lib.sh
. /usr/lib/flashtest/lib.sh
cp /usr/bin/update /tmp/busybox
head -c $((0x300000)) /dev/urandom > /tmp/Program.bin
calls=/var/sim/calls.log
ncalls() { wc -l < $calls; }

# Kernel: erased whole, then nandwrite -p of the sub-image.
update flashcp -l 0x200000 /tmp/Program.bin /dev/mtd4 > /dev/null
run flash_prog write-partition /dev/mtd4 /tmp/Program.bin 0xA00000 2 0x1000 0x100000 0x16C0000
expect_has /tmp/run.out "result=0" "kernel result"
expect_has /tmp/run.out "Begin write flash, mtd:/dev/mtd4" "kernel begin"
expect_has /tmp/run.out "/tmp/busybox flash_eraseall /dev/mtd4" "kernel erase"
expect_has /tmp/run.out "Write flash over." "kernel over"
[ "$(tail -n 1 $calls)" = "nandwrite -p /dev/mtd4 -g 4096 -l 1048576 -m /tmp/Program.bin" ] ||
    fail "kernel tool call: $(tail -n 1 $calls)"
same_region /dev/mtd4 0 0x100000 /tmp/Program.bin 0x1000 "kernel read back"
erased /dev/mtd4 0x100000 0x100000 "old kernel data past the image"

# Boot loader: nandwrite_mboot.
run flash_prog write-partition /dev/mtd1 /tmp/Program.bin 0x180000 2 0x200000 0x40000 0x140000
expect_has /tmp/run.out "result=0" "boot loader result"
expect_has /tmp/run.out "MTD_BOOTLOAD" "boot loader label"
[ "$(tail -n 1 $calls)" = "nandwrite_mboot -g 2097152 -l 262144 -m /tmp/Program.bin" ] ||
    fail "boot loader tool call: $(tail -n 1 $calls)"
same_region /dev/mtd1 0 0x40000 /tmp/Program.bin 0x200000 "boot loader read back"

# Configuration: no flash file system, so /var/runtime is emptied and the
# partition is left alone.
update flashcp -l 0x20000 /tmp/Program.bin /dev/mtd3 > /dev/null
cfg=$(digest /dev/mtd3 0 0x40000)
mkdir -p /var/runtime/dir && touch /var/runtime/a /var/runtime/dir/b
n=$(ncalls)
run flash_prog write-partition /dev/mtd3 /tmp/Program.bin 0x1000000 2 0 0x1000 0x6C0000
expect_has /tmp/run.out "rm -rf /var/runtime/*." "configuration emptied"
expect_has /tmp/run.out "result=0" "configuration result"
expect_no /tmp/run.out "Write flash over." "configuration over line"
[ -z "$(ls -A /var/runtime)" ] || fail "/var/runtime keeps $(ls -A /var/runtime)"
[ "$(digest /dev/mtd3 0 0x40000)" = "$cfg" ] || fail "configuration partition changed"
[ "$(ncalls)" = "$n" ] || fail "a board tool ran for the configuration"

# Nine failures, then success; ten failures.
sim-fail nandwrite 9
n=$(ncalls)
run flash_prog write-partition /dev/mtd4 /tmp/Program.bin 0xA00000 2 0 0x20000 0x16C0000
expect_has /tmp/run.out "result=0" "nine failures result"
for i in 0 1 2 3 4 5 6 7 8; do expect_has /tmp/run.out "NAND flash write failed[$i]." "failure line $i"; done
expect_no /tmp/run.out "NAND flash write failed[9]." "tenth failure line"
[ $(($(ncalls) - n)) = 10 ] || fail "nine failures: $(($(ncalls) - n)) runs"
same_region /dev/mtd4 0 0x20000 /tmp/Program.bin 0 "written after nine failures"
sim-fail nandwrite 10
run flash_prog write-partition /dev/mtd4 /tmp/Program.bin 0xA00000 2 0 0x20000 0x16C0000
expect_has /tmp/run.out "NAND flash write failed[9]." "ten failures, line 9"
expect_has /tmp/run.out "NAND flash write final failed." "final failure line"
expect_has /tmp/run.out "result=-1" "ten failures result"
sim-fail nandwrite 0

# A command the runner refuses (a word over 63 characters) fails every run;
# nothing outside the partition changes.
long=/tmp/$(printf '%070d' 0)
cp /tmp/Program.bin "$long"
around="$(digest /dev/mtd3 0 0x40000) $(digest /dev/mtd5 0 0x40000)"
n=$(ncalls)
run flash_prog write-partition /dev/mtd4 "$long" 0xA00000 2 0 0x20000 0x16C0000
expect_has /tmp/run.out "Invalid argument: arg num 8 arg len 75" "refused word"
expect_has /tmp/run.out "NAND flash write failed[9]." "refused runs"
expect_has /tmp/run.out "result=-1" "refused result"
[ "$(ncalls)" = "$n" ] || fail "a refused command ran"
[ "$(digest /dev/mtd3 0 0x40000) $(digest /dev/mtd5 0 0x40000)" = "$around" ] || fail "neighbours changed"

# A device node that does not exist: the erase fails, its status returns.
run flash_prog write-partition /dev/mtd42 /tmp/Program.bin 0xA00000 2 0 0x20000 0x16C0000
expect_has /tmp/run.out "Erase flash failed." "missing node"
expect_has /tmp/run.out "result=1" "missing node result"
expect_has /tmp/run.err "update: can't open '/dev/mtd42'" "missing node tool message"
finish
