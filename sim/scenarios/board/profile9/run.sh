# shellcheck shell=sh
# Board interfaces of profile 9: texts, partitions, a file region written
# to /dev/mtd5 across a bad block and read back, the misc driver's lookup,
# a SIGTERM to init and finally a reset through /proc/rmc/test.
# shellcheck source=sim/guest/check.sh
. /usr/lib/sim/check.sh

check_eq "board type" "$(cat /proc/board_type)" "QDX-SIM-N9-TEST"
check_eq "boot-loader revision" "$(cat /proc/uboot_rev)" "V1.58"
check_eq "MAC line of /proc/env" "$(grep MAC_ADDRESS /proc/env)" "MAC_ADDRESS:00:11:22:33:44:55"
check_eq "lines of /proc/env" "$(wc -l < /proc/env)" 2

# Partition sizes and 128 KiB erase blocks.
for want in "mtd1: 00180000 00020000" "mtd2: 00080000 00020000" "mtd3: 01000000 00020000" \
            "mtd4: 00a00000 00020000" "mtd5: 05c80000 00020000" "mtd7: 00080000 00020000"; do
    check "/proc/mtd has $want" grep -q "^$want " /proc/mtd
done
total=0
# shellcheck disable=SC2013  # the sizes, one word each
for size in $(awk '/^mtd/{print $2}' /proc/mtd); do total=$((total + 0x$size)); done
check_eq "partitions fill the 128 MiB chip" $total 134217728

# A region of a file (not page aligned) through the board's nandwrite.
dd if=/dev/urandom of=/tmp/image.bin bs=1024 count=600 2>/dev/null
off=100000 len=400000
dd if=/tmp/image.bin of=/tmp/region.bin bs=65536 iflag=skip_bytes,count_bytes skip=$off count=$len 2>/dev/null
erase=$(flash_erase /dev/mtd5 0 5 2>&1)
check "erase the first blocks of mtd5" [ $? = 0 ]
check "block 1 of mtd5 is bad" sh -c "echo '$erase' | grep -q 'Skipping bad block at 00020000'"
check "nandwrite -p writes the region" /usr/sbin/nandwrite -p /dev/mtd5 -g $off -l $len -m /tmp/image.bin
check_eq "nandwrite recorded its call" "$(tail -n 1 /var/sim/calls.log)" "nandwrite -p /dev/mtd5 -g $off -l $len -m /tmp/image.bin"
nanddump -q --bb=skipbad -l $((4 * 131072)) -f /tmp/back.bin /dev/mtd5
head -c $len /tmp/back.bin > /tmp/back-region.bin
check "read back (bad block skipped) is identical" cmp -s /tmp/region.bin /tmp/back-region.bin
nanddump -q --bb=padbad -s 131072 -l 131072 -f /tmp/bad.bin /dev/mtd5
check_eq "the bad block holds none of it" "$(tr -d '\377' < /tmp/bad.bin | wc -c)" 0
nanddump -q --bb=dumpbad -s 262144 -l 131072 -f /tmp/blk2.bin /dev/mtd5
dd if=/tmp/region.bin of=/tmp/want2.bin bs=131072 skip=1 count=1 2>/dev/null
check "the block after it holds the second 128 KiB" cmp -s /tmp/want2.bin /tmp/blk2.bin

# Partition lookup of the misc driver.
check_eq "hal_misc knows mdc.bin" "$(sim-halmisc mdc.bin)" /dev/mmcblk0p15
check_eq "hal_misc knows logo.bin" "$(sim-halmisc logo.bin)" /dev/mmcblk0p9
check "hal_misc refuses an unknown name" sh -c '! sim-halmisc nosuch.bin 2>/dev/null'
check_eq "hal_misc refuses request codes other than 3" "$(sim-halmisc mdc.bin 4 2>&1)" "sim-halmisc: lookup of mdc.bin: Invalid argument"
check_eq "lookups counted" "$(cat /sys/module/simboard/parameters/lookups)" 4

# Board texts can change while the board runs, exactly as written.
printf 'ABC' > /sys/module/simboard/parameters/board_type
check_eq "board type without a line end" "$(od -An -c /proc/board_type | tr -d ' ')" "ABC"

# The reboot request of the tool: SIGTERM to init is recorded, not obeyed.
kill -TERM 1
n=0
while [ $n -lt 50 ] && ! grep -q '^sigterm ' "$SIM_OUT/events.log"; do usleep 200000; n=$((n + 1)); done
check "init recorded the SIGTERM" grep -q '^sigterm ' "$SIM_OUT/events.log"

[ "$sim_failed" = 0 ] || check_done
echo "all checks passed; resetting the board"
sync
echo r > /proc/rmc/test
sleep 5
echo "FAIL the reset did not happen"
exit 1
