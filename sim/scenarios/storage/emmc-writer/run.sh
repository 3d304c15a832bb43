# shellcheck shell=sh
# The eMMC writer of profile 15 on the emulated card: the installer's dd onto
# real partitions with layout 17's sizes (kernel 10 MiB on an 8 MiB
# partition, application 92.5 MiB on 24 MiB, boot loader 1.5 MiB on 1.5 MiB),
# the mdc.bin lookup, mmcwrite, and the refusals; each write read back.
# shellcheck source=sim/scenarios/flash/flash_lib.sh
. /usr/lib/flashtest/lib.sh
# shellcheck source=sim/scenarios/storage/storage_lib.sh
. /usr/lib/flashtest/storage.sh
export FLASH_PROG_PROFILE=15
MiB=1048576
head -c $((14 * MiB)) /dev/urandom > /tmp/Program.bin
[ "$(part_size 4)" = $((8 * MiB)) ] || fail "kernel partition is $(part_size 4) bytes"
[ "$(part_size 1)" = $((0x180000)) ] || fail "boot loader partition is $(part_size 1) bytes"

# Kernel, 3 MiB at 0x100000 of the package: whole MiB of the 10 MiB layout
# size would run 2 MiB past the 8 MiB device; the image goes in alone.
fill_5a /dev/mmcblk0p4 0 $((4 * MiB))
run flash_prog write-partition /dev/mmcblk0p4 /tmp/Program.bin 0xA00000 3 0x100000 $((3 * MiB)) 0x16C0000
expect_has /tmp/run.out "/dev/mmcblk0p4: writing the image's 3145728 bytes alone (partition size 10485760, device 8388608 bytes)" "kernel plan"
expect_has /tmp/run.out "update CMD :dd if='/tmp/Program.bin' of='/dev/mmcblk0p4' bs=1M count=3145728 skip=1048576 iflag=skip_bytes,count_bytes" "kernel dd"
expect_has /tmp/run.out "Write flash over." "kernel over"
expect_has /tmp/run.out "result=0" "kernel result"
same_region /dev/mmcblk0p4 0 $((3 * MiB)) /tmp/Program.bin 0x100000 "kernel read back"
untouched /dev/mmcblk0p4 $((3 * MiB)) $MiB "kernel partition past the image"

# Application, 5 MiB: the same on the 24 MiB partition (layout 92.5 MiB).
run flash_prog write-partition /dev/mmcblk0p5 /tmp/Program.bin 0x5C80000 3 $((4 * MiB)) $((5 * MiB)) 0x2380000
expect_has /tmp/run.out "count=5242880 skip=4194304 iflag=skip_bytes,count_bytes" "application dd"
expect_has /tmp/run.out "result=0" "application result"
same_region /dev/mmcblk0p5 0 $((5 * MiB)) /tmp/Program.bin $((4 * MiB)) "application read back"

# Boot loader, 1.5 MiB partition: whole MiB gives a count of 1. An image of
# 0.75 MiB is written with the 0.25 MiB of the package after it; the last
# 0.5 MiB of the partition keeps what it held.
fill_5a /dev/mmcblk0p1 0 0x180000
run flash_prog write-partition /dev/mmcblk0p1 /tmp/Program.bin 0x180000 3 $((9 * MiB)) 0xC0000 0x140000
expect_has /tmp/run.out "of='/dev/mmcblk0p1' bs=1M count=1 skip=9437184 iflag=skip_bytes" "boot loader whole MiB"
expect_has /tmp/run.out "result=0" "boot loader result"
same_region /dev/mmcblk0p1 0 $MiB /tmp/Program.bin $((9 * MiB)) "boot loader and the MiB it ends in"
untouched /dev/mmcblk0p1 $MiB 0x80000 "boot loader partition past its whole MiB"
# 1.25 MiB would lose its last 0.25 MiB to a count of 1: written alone.
run flash_prog write-partition /dev/mmcblk0p1 /tmp/Program.bin 0x180000 3 $((10 * MiB)) 0x140000 0x140000
expect_has /tmp/run.out "count=1310720 skip=10485760 iflag=skip_bytes,count_bytes" "boot loader alone"
expect_has /tmp/run.out "result=0" "long boot loader result"
same_region /dev/mmcblk0p1 0 0x140000 /tmp/Program.bin $((10 * MiB)) "long boot loader read back"
untouched /dev/mmcblk0p1 0x140000 0x40000 "boot loader partition past the long image"

# mdc.bin: the misc driver names mmcblk0p14, which is written; the
# profile's mmcblk0p15 is not.
export FLASH_PROG_PROFILE=16
fill_5a /dev/mmcblk0p14 0 $MiB
fill_5a /dev/mmcblk0p15 0 $MiB
run flash_prog write-partition /dev/mmcblk0p15 /tmp/Program.bin 0x100000 3 $((2 * MiB)) 0x80000 0
expect_has /tmp/run.out "update part info! begin write to /dev/mmcblk0p14" "mdc lookup"
expect_has /tmp/run.out "of='/dev/mmcblk0p14' bs=1M count=1 skip=2097152 iflag=skip_bytes" "mdc dd"
expect_has /tmp/run.out "result=0" "mdc result"
same_region /dev/mmcblk0p14 0 $MiB /tmp/Program.bin $((2 * MiB)) "mdc read back"
untouched /dev/mmcblk0p15 0 $MiB "profile's mdc partition"
export FLASH_PROG_PROFILE=15

# mmcwrite (debug mode, a partition that dd does not serve): the region
# goes to the card at the flash offset, here the start of mmcblk0p8.
fill_5a /dev/mmcblk0p8 0 $MiB
fill_5a /dev/mmcblk0p9 0 0x10000
head -c $((0x90000)) /tmp/Program.bin > /tmp/p8.img
# The copy the tool makes before writing (pre-write preparation).
mkdir -p /var/cmdtmp && cp /usr/bin/mmcwrite /var/cmdtmp/
p8=$(part_off 8)
run flash_prog write-image /dev/mmcblk0p8 /tmp/p8.img 0x100000 3 0 0x90000 "$p8"
expect_has /tmp/run.out "update CMD is /var/cmdtmp/mmcwrite '/tmp/p8.img' 0x0 0x90000 $(printf '0x%x' "$p8") 0x100000" "mmcwrite command"
expect_has /tmp/run.out "result=0" "mmcwrite result"
same_region /dev/mmcblk0p8 0 0x90000 /tmp/p8.img 0 "mmcwrite read back"
untouched /dev/mmcblk0p8 0x90000 0x70000 "p8 past the image"
untouched /dev/mmcblk0p9 0 0x10000 "p9 after mmcwrite"

# An image larger than its partition: refused before dd, nothing written.
fill_5a /dev/mmcblk0p4 0 $MiB
before=$(sum_of /dev/mmcblk0p4 0 $MiB)
run flash_prog write-partition /dev/mmcblk0p4 /tmp/Program.bin 0xA00000 3 0 $((9 * MiB)) 0x16C0000
expect_has /tmp/run.out "Image of 9437184 bytes does not fit /dev/mmcblk0p4 (partition size 10485760, device 8388608 bytes)" "too big"
expect_has /tmp/run.out "update /dev/mmcblk0p4 failed!" "too big failed"
expect_has /tmp/run.out "result=-1" "too big result"
expect_no /tmp/run.out "update CMD" "too big command"
[ "$(sum_of /dev/mmcblk0p4 0 $MiB)" = "$before" ] || fail "too big an image written"

# A missing partition node: refused (dd would make it a file in /dev).
fill_5a /dev/mmcblk0p6 0 0x10000
rm /dev/mmcblk0p6
run flash_prog write-partition /dev/mmcblk0p6 /tmp/Program.bin 0x100000 3 0 0x10000 0
expect_has /tmp/run.out "Cannot use /dev/mmcblk0p6: No such file or directory" "missing node"
expect_has /tmp/run.out "update /dev/mmcblk0p6 failed!" "missing node failed"
expect_has /tmp/run.out "result=-1" "missing node result"
[ -e /dev/mmcblk0p6 ] && fail "a file was made for the missing node"
untouched /dev/mmcblk0 "$(part_off 6)" 0x10000 "p6 behind its missing node"
finish
