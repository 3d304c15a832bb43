# shellcheck shell=sh
# An eMMC board (profile 16 of the table): the mdc.bin partition is looked
# up through /dev/hal_misc before dd writes it; without an answer the
# profile's device is written. The eMMC partitions are plain files here.
# shellcheck source=sim/scenarios/flash/flash_lib.sh
. /usr/lib/flashtest/lib.sh
export FLASH_PROG_PROFILE=16
parts=/sys/module/simboard/parameters/parts
head -c $((0x300000)) /dev/urandom > /tmp/Program.bin
head -c $((0x300000)) /dev/zero > /tmp/mdc.img
head -c $((0x300000)) /dev/zero > /dev/mmcblk0p15

# The driver knows the partition: its node is the target.
printf 'mdc.bin=/tmp/mdc.img' > $parts
run flash_prog write-partition /dev/mmcblk0p15 /tmp/Program.bin 0x200000 3 0x1000 0 0
expect_has /tmp/run.out "update part info! begin write to /tmp/mdc.img" "lookup answer"
expect_has /tmp/run.out "update CMD :dd if='/tmp/Program.bin' of='/tmp/mdc.img' bs=1M count=2 skip=4096 iflag=skip_bytes" "dd command"
expect_has /tmp/run.out "Write flash over." "over"
expect_has /tmp/run.out "result=0" "result"
same_region /tmp/mdc.img 0 0x200000 /tmp/Program.bin 0x1000 "written through the lookup"
[ "$(region /dev/mmcblk0p15 0 0x300000 | tr -d '\000' | wc -c)" = 0 ] || fail "profile device written"

# The driver does not know it: the profile's device is written.
printf 'other.bin=/tmp/x' > $parts
run flash_prog write-partition /dev/mmcblk0p15 /tmp/Program.bin 0x100000 3 0 0 0
expect_has /tmp/run.out "Failed to get mdc.bin part index" "lookup refused"
expect_has /tmp/run.out "of='/dev/mmcblk0p15' bs=1M count=1 skip=0" "fallback dd"
expect_has /tmp/run.out "result=0" "fallback result"
same_region /dev/mmcblk0p15 0 0x100000 /tmp/Program.bin 0 "written to the profile device"
grep -q "get mdc.bin part info failed ! iRet = -1" /var/log/update.log || fail "lookup failure not logged"

# Below 1 MiB whole MiB would copy nothing: the image alone goes in.
printf 'mdc.bin=/tmp/mdc.img' > $parts
head -c $((0x300000)) /dev/zero > /tmp/mdc.img
run flash_prog write-partition /dev/mmcblk0p15 /tmp/Program.bin 0xFFFFF 3 0x2000 0x80000 0
expect_has /tmp/run.out "of='/tmp/mdc.img' bs=1M count=524288 skip=8192 iflag=skip_bytes,count_bytes" "image alone"
expect_has /tmp/run.out "result=0" "small partition result"
same_region /tmp/mdc.img 0 0x80000 /tmp/Program.bin 0x2000 "small partition written"
[ "$(region /tmp/mdc.img 0x80000 0x280000 | tr -d '\000' | wc -c)" = 0 ] || fail "written past the image"

# An image larger than the partition: refused, nothing written.
cp /tmp/mdc.img /tmp/mdc.before
run flash_prog write-partition /dev/mmcblk0p15 /tmp/Program.bin 0xFFFFF 3 0 0x100000 0
expect_has /tmp/run.out "update /dev/mmcblk0p15 failed!" "image too big"
expect_has /tmp/run.out "result=-1" "image too big result"
cmp -s /tmp/mdc.img /tmp/mdc.before || fail "too big an image written"
rm -f /dev/mmcblk0p15
finish
