# shellcheck shell=sh
# The records the tool hands to the real drivers, at the ends of their
# fields: MEMGETINFO (the application partition's size and erase size),
# MEMGETBADBLOCK on its first and last block (both bad), MEMERASE of single
# blocks at its far end, and the misc driver's partition lookup with the
# longest node its record holds. The tool and flash_prog come from the
# board's own build, so on the 32-bit board this checks their layout
# against the 32-bit kernel's.
# shellcheck source=sim/scenarios/flash/flash_lib.sh
. /usr/lib/flashtest/lib.sh
mtd=/dev/mtd5
size=$(cat /sys/class/mtd/mtd5/size)
blocks=$((size / 0x20000))
last=$(((blocks - 1) * 0x20000))
[ "$blocks" = 740 ] || fail "mtd5 has $blocks blocks, not 740"

# Data on the blocks next to both bad ones (the board's nandwrite skips bad
# blocks), then flash_eraseall over the whole partition.
head -c $((0x20000)) /dev/urandom > /tmp/block
/usr/lib/sim/mtd/nandwrite -q -p -s $((0x20000)) $mtd /tmp/block || fail "could not fill block 1"
/usr/lib/sim/mtd/nandwrite -q -p -s $((last - 0x20000)) $mtd /tmp/block || fail "could not fill block $((blocks - 2))"
not_erased $mtd 0x20000 0x20000 "block 1 filled"
run update flash_eraseall $mtd
expect_rc 0 "erase all"
expect_text /tmp/run.err "" "no errors"
[ "$(grep -c 'Skipping bad block' /tmp/run.out)" = 2 ] || fail "not two skip lines: $(grep -c Skipping /tmp/run.out)"
expect_has /tmp/run.out "Skipping bad block at 0x00000000" "first block skipped"
expect_has /tmp/run.out "$(printf 'Skipping bad block at 0x%08x' $last)" "last block skipped"
expect_has /tmp/run.out "$(printf '\rErasing 128 Kibyte @ %x - 100%% complete.\n' "$size")" "progress to the size MEMGETINFO gave"
erased $mtd 0x20000 0x20000 "block 1"
erased $mtd $((last - 0x20000)) 0x20000 "block $((blocks - 2))"

# MEMERASE of one block at a time near the end: flashcp writes the last
# good block; the block before it keeps what it holds.
head -c $((2 * 0x20000)) /dev/urandom > /tmp/img
/usr/lib/sim/mtd/nandwrite -q -p -s $((last - 0x40000)) $mtd /tmp/block || fail "could not fill block $((blocks - 3))"
run update flashcp -g 0 -l 0x20000 -o $((last - 0x20000)) /tmp/img $mtd
expect_rc 0 "flashcp to the last good block"
same_region $mtd $((last - 0x20000)) 0x20000 /tmp/img 0 "last good block written"
same_region $mtd $((last - 0x40000)) 0x20000 /tmp/block 0 "block before it untouched"
# The bad last block: the driver refuses to erase it.
run update flashcp -g 0 -l 0x20000 -o $last /tmp/img $mtd
expect_rc 1 "flashcp onto the bad block"
expect_has /tmp/run.err "$(printf 'update: erase error at 0x%x on %s' $last $mtd)" "bad block refused"

# The misc driver's answer with the longest node its record carries (127
# characters, ending at the record's last byte but one).
export FLASH_PROG_PROFILE=16
node=/tmp/$(printf '%0122d' 0 | tr 0 n)
[ ${#node} = 127 ] || fail "node of ${#node} characters"
head -c $((0x200000)) /dev/zero > "$node"
head -c $((0x300000)) /dev/urandom > /tmp/Program.bin
head -c $((0x300000)) /dev/zero > /dev/mmcblk0p15
before=$(cat /sys/module/simboard/parameters/lookups)
printf 'mdc.bin=%s' "$node" > /sys/module/simboard/parameters/parts
run flash_prog write-partition /dev/mmcblk0p15 /tmp/Program.bin 0x200000 3 0x1000 0 0
expect_has /tmp/run.out "update part info! begin write to $node" "lookup answer of 127 characters"
expect_has /tmp/run.out "result=0" "written through the lookup"
same_region "$node" 0 0x200000 /tmp/Program.bin 0x1000 "node written"
[ "$(($(cat /sys/module/simboard/parameters/lookups) - before))" = 1 ] || fail "not one lookup seen by the driver"
# One character more does not fit the record: the driver refuses it.
printf 'mdc.bin=%sx' "$node" > /sys/module/simboard/parameters/parts
run flash_prog write-partition /dev/mmcblk0p15 /tmp/Program.bin 0x100000 3 0 0 0
expect_has /tmp/run.out "Failed to get mdc.bin part index" "longer node refused"
rm -f /dev/mmcblk0p15 "$node"
finish
