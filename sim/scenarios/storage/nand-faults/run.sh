# shellcheck shell=sh
# Failures that come from the NAND chip itself (nandsim's weak blocks and
# pages, scenario.conf): the tool's erase and copy applets on a block that
# does not erase, the copy's read-back of a page that loses its data, the
# writer's erase failure, and a page program that fails once, which the
# board's nandwrite reports and the writer's retry gets past.
# shellcheck source=sim/scenarios/flash/flash_lib.sh
. /usr/lib/flashtest/lib.sh
cp /usr/bin/update /tmp/busybox
head -c 1048576 /dev/urandom > /tmp/Program.bin

run update flash_eraseall /dev/mtd4
expect_rc 1 "flash_eraseall over the weak block"
expect_text /tmp/run.err "update: ioctl 0x40084d02 failed (error Input/output error)\n" "flash_eraseall message"
run update flashcp -o 0x20000 -l 0x20000 /tmp/Program.bin /dev/mtd4
expect_rc 1 "flashcp onto the weak block"
expect_text /tmp/run.err "update: erase error at 0x20000 on /dev/mtd4 (error Input/output error)\n" "flashcp message"
# A page that loses its data: the copy's read-back catches it (the MTD
# character device hands over what it read in spite of the ECC error).
run update flashcp -o 0x40000 -l 0x1000 /tmp/Program.bin /dev/mtd4
expect_rc 1 "flashcp onto a page that loses its data"
expect_text /tmp/run.err "update: verification mismatch at 0x40000 on /dev/mtd4\n" "flashcp verify message"
dmesg | grep -q "uncorrectable ECC error" || fail "no ECC error from the lost page"
run flash_prog write-partition /dev/mtd4 /tmp/Program.bin 0xA00000 2 0 0x40000 0x16C0000
expect_has /tmp/run.out "Erase flash failed." "writer erase failure"
expect_has /tmp/run.out "result=1" "writer erase status"
expect_no /tmp/run.out "nandwrite" "no write after the failed erase"
grep -q "Erase flash failed, err=1" /var/log/update.log || fail "erase status not logged"

# The first program of mtd5's first page fails in the chip. nandwrite
# cannot write the bad-block marker either and gives up, but the kernel has
# taken the block for bad: the writer's second run writes the image from
# the next block on, a bad block that appeared during the job.
run flash_prog write-partition /dev/mtd5 /tmp/Program.bin 0x5C80000 2 0 0x40000 0x2380000
expect_has /tmp/run.err "cannot write 2048 bytes to mtd5 (eraseblock 0, offset 0)" "chip's program failure"
expect_has /tmp/run.err "MTD Mark bad block failure" "marker not written"
expect_has /tmp/run.out "NAND flash write failed[0]." "first run failed"
expect_no /tmp/run.out "NAND flash write failed[1]." "second run failed"
expect_has /tmp/run.out "result=0" "write result"
same_region /dev/mtd5 0x20000 0x40000 /tmp/Program.bin 0 "image from block 1 on"
nanddump -q --bb=skipbad -l 262144 /dev/mtd5 | cmp -s - /tmp/Program.bin -n 262144 || fail "image with bad blocks skipped"
dmesg | grep -q "simulating write failure in page 14976" || fail "no program failure from nandsim"
finish
