# shellcheck shell=sh
# The TV configuration of a NAND board with it (profile 6) and a kernel
# command line without a flash file system: the writer erases the profile's
# mtd9 and runs Debian's ubiupdatevol on the real volume /dev/ubi0_0.
# shellcheck source=sim/scenarios/flash/flash_lib.sh
. /usr/lib/flashtest/lib.sh
export FLASH_PROG_PROFILE=6
cp /usr/bin/update /tmp/busybox
head -c 3145728 /dev/urandom > /tmp/Program.bin
[ "$(cat /sys/class/ubi/ubi0_0/name)" = tvconfig ] || fail "no tvconfig volume"

run flash_prog write-partition /dev/mtd9 /tmp/Program.bin 0 2 4096 1048576 0
expect_has /tmp/run.out "/tmp/busybox flash_eraseall /dev/mtd9" "erase"
expect_has /tmp/run.out "MTD_BOOTLOAD" "label"
expect_has /tmp/run.out "/usr/sbin/ubiupdatevol /dev/ubi0_0 --skip 4096 -s 1048576 /tmp/Program.bin" "command"
expect_has /tmp/run.out "Write flash over." "over"
expect_has /tmp/run.out "result=0" "result"
same_region /dev/ubi0_0 0 1048576 /tmp/Program.bin 4096 "volume read back"
erased /dev/mtd9 0 1048576 "mtd9 erased"
# The simulator's read-back (sim-installed) finds the write in the
# writer's output and reads the volume.
mkdir -p /tmp/info
echo "0 4096 1048576 0 $(region /tmp/Program.bin 4096 1048576 | sha256sum | cut -d' ' -f1) - tv.img" > /tmp/info/images
cp /tmp/run.out /tmp/first.out
sim-installed -l /tmp/first.out /tmp/info > /tmp/ri.out || fail "read-back failed: $(cat /tmp/ri.out)"
expect_has /tmp/ri.out '/dev/ubi0_0 "tvconfig" <- tv.img (slot 0, 1048576 bytes) by ubiupdatevol: identical' "read-back"

# A second, shorter image replaces the first through the volume.
run flash_prog write-partition /dev/mtd9 /tmp/Program.bin 0 2 0x200000 0x30000 0
expect_has /tmp/run.out "result=0" "second result"
same_region /dev/ubi0_0 0 0x30000 /tmp/Program.bin 0x200000 "second image read back"
want=$(region /tmp/Program.bin 0x200000 0x30000 | sha256sum)
sim-installed -l /tmp/first.out /tmp/info > /tmp/ri.out && fail "read-back takes the replaced image for written: $(cat /tmp/ri.out)"
expect_has /tmp/ri.out '/dev/ubi0_0 "tvconfig" <- tv.img (slot 0, 1048576 bytes) by ubiupdatevol: DIFFERS' "read-back of the replaced image"

# 2.5 MiB does not fit the 2 MiB volume: ubiupdatevol refuses every one of
# the ten runs, the volume keeps the second image.
run flash_prog write-partition /dev/mtd9 /tmp/Program.bin 0 2 0 2621440 0
for i in 0 1 2 3 4 5 6 7 8 9; do expect_has /tmp/run.out "NAND flash write failed[$i]." "failure line $i"; done
expect_has /tmp/run.out "NAND flash write final failed." "final failure"
expect_has /tmp/run.out "result=-1" "too big result"
expect_has /tmp/run.err "ubiupdatevol: error!" "ubiupdatevol's own error"
[ "$(region /dev/ubi0_0 0 0x30000 | sha256sum)" = "$want" ] || fail "volume changed by the refused image"
finish
