# shellcheck shell=sh
# flash_eraseall on a NAND partition with two bad blocks.
# shellcheck source=sim/scenarios/flash/flash_lib.sh
. /usr/lib/flashtest/lib.sh
mtd=/dev/mtd4
blocks=$(($(cat /sys/class/mtd/mtd4/size) / 0x20000))
# Data on the good blocks first (the board's nandwrite skips bad ones).
head -c $((8 * 0x20000)) /dev/urandom > /tmp/data
/usr/lib/sim/mtd/nandwrite -q -p $mtd /tmp/data || fail "could not fill $mtd"
not_erased $mtd 0 0x20000 "filled first block"

run update flash_eraseall $mtd
tr "\r" "\n" < /tmp/run.out | grep -v "^Erasing" 
expect_rc 0 "erase with bad blocks"
expect_text /tmp/run.err "" "no errors"
[ "$(grep -c 'Skipping bad block' /tmp/run.out)" = 2 ] || fail "not two skip lines: $(grep -c Skipping /tmp/run.out)"
expect_has /tmp/run.out "$(printf 'update: \nSkipping bad block at 0x00020000\n')" "skip line of block 1"
expect_has /tmp/run.out "$(printf 'update: \nSkipping bad block at 0x00080000\n')" "skip line of block 4"
head -c 39 /tmp/run.out > /tmp/first
expect_text /tmp/first "\rErasing 128 Kibyte @ 0 -  0%% complete." "first progress line"
expect_has /tmp/run.out "$(printf '\rErasing 128 Kibyte @ %x - 100%% complete.\n' $((blocks * 0x20000)))" "last progress line"
expect_no /tmp/run.out "$(printf '@ 20000 -')" "bad block 1 erased"
expect_no /tmp/run.out "$(printf '@ 80000 -')" "bad block 4 erased"
i=0
while [ $i -lt $blocks ]; do
    if [ $i != 1 ] && [ $i != 4 ]; then
        erased $mtd $((i * 0x20000)) 0x20000 "block $i"
    fi
    i=$((i + 1))
done

head -c 4096 /dev/zero > /tmp/plain
run update flash_eraseall /tmp/plain
expect_rc 1 "regular file"
expect_text /tmp/run.err "update: /tmp/plain: not a char device\n" "regular file message"
run update flash_eraseall /dev/mtdblock4
[ -e /dev/mtdblock4 ] && { expect_rc 1 "block device"; expect_has /tmp/run.err "not a char device" "block device"; }
finish
