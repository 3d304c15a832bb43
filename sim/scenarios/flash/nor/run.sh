# shellcheck shell=sh
# A NOR board (profile 12 of the table) on simnor: the installer writes the
# whole chip /dev/mtd0 at the sub-image's flash offset with our flashcp, the
# configuration is erased with flash_eraseall, and the unlock after the job
# asks MEMGETINFO and MEMUNLOCK of /dev/mtd0.
# shellcheck source=sim/scenarios/flash/flash_lib.sh
. /usr/lib/flashtest/lib.sh
export FLASH_PROG_PROFILE=12
cp /usr/bin/update /tmp/busybox
head -c $((0x200000)) /dev/urandom > /tmp/Program.bin
kernel_at=0x16C0000

run flash_prog write-partition /dev/mtd4 /tmp/Program.bin 0xA00000 1 0x1000 0x80000 $kernel_at
expect_has /tmp/run.out "result=0" "kernel result"
expect_has /tmp/run.out "/tmp/busybox flashcp -g 4096 -l 524288 -o 23855104 /tmp/Program.bin /dev/mtd0" "kernel command"
expect_has /tmp/run.out "Write flash over." "kernel over"
same_region /dev/mtd0 $kernel_at 0x80000 /tmp/Program.bin 0x1000 "kernel read back on the chip"
same_region /dev/mtd4 0 0x80000 /tmp/Program.bin 0x1000 "kernel read back in its partition"

# Configuration: erased and left empty.
update flashcp -l 0x40000 /tmp/Program.bin /dev/mtd3 > /dev/null
run flash_prog write-partition /dev/mtd3 /tmp/Program.bin 0x1000000 1 0 0x1000 0x6C0000
expect_has /tmp/run.out "/tmp/busybox flash_eraseall /dev/mtd3" "configuration command"
expect_has /tmp/run.out "result=0" "configuration result"
erased /dev/mtd3 0 0x40000 "configuration erased"

# An offset off the erase-block boundary fails all ten runs; the chip is
# left as it was.
before=$(digest /dev/mtd0 $((kernel_at - 0x20000)) 0xC0000)
run flash_prog write-partition /dev/mtd4 /tmp/Program.bin 0xA00000 1 0 0x1000 $((kernel_at + 0x100))
expect_has /tmp/run.out "NOR flash write failed[0] error [1]" "unaligned first failure"
expect_has /tmp/run.out "NOR flash write failed[9] error [1]" "unaligned last failure"
expect_has /tmp/run.out "NOR flash write final failed." "unaligned final"
expect_has /tmp/run.out "result=-1" "unaligned result"
expect_has /tmp/run.err "update: erase error at 0x16c0100 on /dev/mtd0 (error Invalid argument)" "unaligned tool message"
[ "$(digest /dev/mtd0 $((kernel_at - 0x20000)) 0xC0000)" = "$before" ] || fail "unaligned write changed the chip"

# The unlock: the NOR chip has no lock bits, so the unlock is refused and said so.
chip=$(digest /dev/mtd0)
run flash_prog unlock
cat /tmp/run.out
expect_has /tmp/run.out "failed to unlock flash, error " "unlock refused"
expect_no /tmp/run.out "unlock flash success!" "unlock success line"
expect_no /tmp/run.out "failed to get mtd info" "device information"
[ "$(digest /dev/mtd0)" = "$chip" ] || fail "the unlock changed the chip"
finish
