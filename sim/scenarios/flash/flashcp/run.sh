# shellcheck shell=sh
# flashcp on NAND partitions: the example region, then bad input.
# shellcheck source=sim/scenarios/flash/flash_lib.sh
. /usr/lib/flashtest/lib.sh
mtd=/dev/mtd5
head -c $((0x100 + 0x40000 + 0x1000)) /dev/urandom > /tmp/img

# The example: file offset 0x100, length 0x20000, flash offset 0x40000 on
# 128 KiB erase blocks: one block, 128 KiB written and verified.
run update flashcp -g 0x100 -l 0x20000 -o 0x40000 /tmp/img $mtd
expect_rc 0 "example"
want="\rErasing block: 1/1 (100%%) \n"
for pass in Writing Verifying; do
    k=0
    while [ $k -lt 128 ]; do
        want="$want\r$pass kb: $k/128 ($((k * 100 / 128))%%) "
        k=$((k + 8))
    done
    want="$want\n"
done
expect_text /tmp/run.out "$want" "example progress"
expect_text /tmp/run.err "" "example errors"
same_region $mtd 0x40000 0x20000 /tmp/img 0x100 "example read back"
erased $mtd 0x20000 0x20000 "block before the region"
erased $mtd 0x60000 0x20000 "block after the region"

# Two blocks, counted 1/2 and 2/2.
run update flashcp -g 0x100 -l 0x40000 -o 0x80000 /tmp/img $mtd
expect_rc 0 "two blocks"
expect_has /tmp/run.out "$(printf '\rErasing block: 1/2 (50%%) \rErasing block: 2/2 (100%%) ')" "two-block erase"
same_region $mtd 0x80000 0x40000 /tmp/img 0x100 "two blocks read back"

# A length past the file's end: refused before the first erase, naming the
# file, the range and the device; the blocks the two-block copy wrote
# read back as they were.
head -c $((0x20100)) /tmp/img > /tmp/small
before=$(digest $mtd 0 0x100000)
run update flashcp -g 0x100 -l 0x40000 -o 0x80000 /tmp/small $mtd
expect_rc 1 "length past the file"
expect_text /tmp/run.err "update: '/tmp/small' has 131328 bytes, too few for 0x40000 bytes at offset 0x100 (up to 0x40100): nothing erased on $mtd\n" "length past the file message"
expect_text /tmp/run.out "" "length past the file: no erase began"
[ "$(digest $mtd 0 0x100000)" = "$before" ] || fail "a length past the file changed the partition"
same_region $mtd 0x80000 0x40000 /tmp/img 0x100 "two blocks still there after the refused copy"

# An offset off the erase-block boundary: the first erase is refused and
# nothing changes.
before=$(digest $mtd 0 0x100000)
run update flashcp -g 0 -l 0x20000 -o 0x40100 /tmp/img $mtd
expect_rc 1 "unaligned offset"
expect_text /tmp/run.err "update: erase error at 0x40100 on $mtd (error Invalid argument)\n" "unaligned message"
[ "$(digest $mtd 0 0x100000)" = "$before" ] || fail "unaligned offset changed the partition"

# A region past the end of the partition: the neighbour stays as it was.
run update flashcp -l 0x20000 /tmp/img /dev/mtd6
expect_rc 0 "mark the neighbour"
next=$(digest /dev/mtd6 0 0x40000)
size=$(cat /sys/class/mtd/mtd5/size)
run update flashcp -l 0x20000 -o $((size - 0x20000)) /tmp/img $mtd
expect_rc 0 "mark the last block"
last=$(digest $mtd $((size - 0x20000)) 0x20000)
run update flashcp -g 0 -l 0x40000 -o $((size - 0x20000)) /tmp/img $mtd
expect_rc 1 "past the device"
expect_text /tmp/run.err "$(printf 'update: %s ends at 0x%x; 0x%x..0x%x (2 blocks of 0x20000) lies past it: nothing erased\\n' $mtd "$size" $((size - 0x20000)) $((size + 0x20000)))" \
    "past the device message"
[ "$(digest /dev/mtd6 0 0x40000)" = "$next" ] || fail "the write past mtd5 reached mtd6"
[ "$(digest $mtd $((size - 0x20000)) 0x20000)" = "$last" ] || fail "the refused copy erased mtd5's last block"

# Not flash, and no device at all.
cp /tmp/img /tmp/notmtd
run update flashcp /tmp/img /tmp/notmtd
expect_rc 1 "regular file"
expect_text /tmp/run.err "update: /tmp/notmtd is not a MTD flash device\n" "regular file message"
cmp -s /tmp/img /tmp/notmtd || fail "the regular file was changed"
run update flashcp /tmp/img /dev/mtd42
expect_rc 1 "missing node"
expect_text /tmp/run.err "update: can't open '/dev/mtd42' (error No such file or directory)\n" "missing node message"
finish
