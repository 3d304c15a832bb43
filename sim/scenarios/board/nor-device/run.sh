# shellcheck shell=sh
# The simulator's NOR chip (simnor.ko) at the edges the board scenarios do
# not reach: what MEMGETINFO reports, erase and program at erase-block and
# page boundaries, the last block, bits that programming cannot set,
# refused requests, and unload and reload with the memory given back.
# shellcheck source=sim/guest/check.sh
. /usr/lib/sim/check.sh
mod=/usr/lib/sim/modules/simnor.ko
chip=$((0x8000000)) eb=$((0x20000))

# range DEV OFF LEN: the bytes of a range of the device.
range() { dd if="$1" bs=65536 iflag=skip_bytes,count_bytes skip="$2" count="$3" 2>/dev/null; }
# not_ff DEV OFF LEN: how many bytes of the range are not erased.
not_ff() { range "$@" | tr -d '\377' | wc -c; }
# fill N OCTAL: N bytes of one value.
fill() { head -c "$1" /dev/zero | tr '\000' "$2"; }
# Free memory in KiB with the pages the per-CPU lists hold, which MemFree
# leaves out (tens of MiB right after a large free).
free_kib() { awk '/pages free/ {s += $3} $1 == "count:" {s += $2} END {print s * 4}' /proc/zoneinfo; }
has_line() { printf '%s\n' "$1" | grep -qx -- "$2"; }

# --- What the MTD requests and sysfs see.
info=$(mtd_debug info /dev/mtd0)
echo "$info"
for want in "mtd.type = MTD_NORFLASH" "mtd.flags = MTD_CAP_NORFLASH" "mtd.size = 134217728 (128M)" \
            "mtd.erasesize = 131072 (128K)" "mtd.writesize = 1 *" "mtd.oobsize = 0 *" "regions = 0"; do
    check "MEMGETINFO: $want" has_line "$info" "$want"
done
check_eq "sysfs type" "$(cat /sys/class/mtd/mtd0/type)" nor
check "/proc/mtd names the chip as before" grep -qx 'mtd0: 08000000 00020000 "mtdram test device"' /proc/mtd
check_eq "a loaded chip is erased to its last byte" "$(not_ff /dev/mtd0 0 $chip)" 0

# --- Program and read across an erase-block boundary and the page
# boundaries of the memory behind it, at offsets off every alignment.
span_at=$((eb - 13)) span_len=70000
head -c $span_len /dev/urandom > /tmp/span.bin
mtd_debug write /dev/mtd0 $span_at $span_len /tmp/span.bin > /dev/null
check_eq "write across the block boundary exits 0" $? 0
range /dev/mtd0 $span_at $span_len > /tmp/got.bin
check "the whole range reads back" cmp -s /tmp/span.bin /tmp/got.bin
sub=$((0x21000 - 5))
range /dev/mtd0 $sub 7 > /tmp/got.bin
dd if=/tmp/span.bin bs=4096 iflag=skip_bytes,count_bytes skip=$((sub - span_at)) count=7 2>/dev/null > /tmp/want.bin
check "a 7-byte read across a page boundary" cmp -s /tmp/want.bin /tmp/got.bin
check_eq "the page before the range stays erased" "$(not_ff /dev/mtd0 $((span_at - 4096)) 4096)" 0
check_eq "the bytes after the range stay erased" "$(not_ff /dev/mtd0 $((span_at + span_len)) 8192)" 0

# Programming clears bits only: ones written over data leave it, and 0x0F
# over 0xF0 gives 0x00 (unaligned at both ends, so byte and word steps).
fill $span_len '\377' > /tmp/ones.bin
mtd_debug write /dev/mtd0 $span_at $span_len /tmp/ones.bin > /dev/null
range /dev/mtd0 $span_at $span_len > /tmp/got.bin
check "ones written over data leave it" cmp -s /tmp/span.bin /tmp/got.bin
base=$((0x40000))
fill 8192 '\360' > /tmp/f0.bin
fill 4099 '\017' > /tmp/0f.bin
mtd_debug write /dev/mtd0 $base 8192 /tmp/f0.bin > /dev/null
mtd_debug write /dev/mtd0 $((base + 3)) 4099 /tmp/0f.bin > /dev/null
check_eq "0xF0 before the second write" "$(range /dev/mtd0 $base 3 | tr -d '\360' | wc -c)" 0
check_eq "0x0F over 0xF0 reads 0x00" "$(range /dev/mtd0 $((base + 3)) 4099 | tr -d '\000' | wc -c)" 0
check_eq "0xF0 after the second write" "$(range /dev/mtd0 $((base + 4102)) 4090 | tr -d '\360' | wc -c)" 0
flash_erase -q /dev/mtd0 $base 1
check_eq "an erase makes the block writable again" "$(not_ff /dev/mtd0 $base $eb)" 0
mtd_debug write /dev/mtd0 $((base + 3)) 4099 /tmp/0f.bin > /dev/null
check_eq "0x0F on erased flash reads 0x0F" "$(range /dev/mtd0 $((base + 3)) 4099 | tr -d '\017' | wc -c)" 0

# --- Erase: exactly the blocks asked for, the last block included.
mtd_debug erase /dev/mtd0 $eb $eb > /dev/null
check_eq "erase of block 1 exits 0" $? 0
range /dev/mtd0 $span_at 13 > /tmp/got.bin
head -c 13 /tmp/span.bin > /tmp/want.bin
check "block 0 keeps its part of the range" cmp -s /tmp/want.bin /tmp/got.bin
check_eq "block 1 is erased" "$(not_ff /dev/mtd0 $eb $eb)" 0
check_eq "block 2 keeps its 0x0F bytes" "$(range /dev/mtd0 $((base + 3)) 4099 | tr -d '\017' | wc -c)" 0

tail_at=$((chip - 4 * eb))
head -c $((4 * eb)) /dev/urandom > /tmp/tail.bin
mtd_debug write /dev/mtd0 $tail_at $((4 * eb)) /tmp/tail.bin > /dev/null
range /dev/mtd0 $tail_at $((4 * eb)) > /tmp/got.bin
check "the last four blocks read back to the chip's end" cmp -s /tmp/tail.bin /tmp/got.bin
flash_erase -q /dev/mtd0 $((chip - eb)) 1
check_eq "erase of the last block exits 0" $? 0
check_eq "the last block is erased" "$(not_ff /dev/mtd0 $((chip - eb)) $eb)" 0
mtd_debug erase /dev/mtd0 $((chip - 3 * eb)) $((2 * eb)) > /dev/null
check_eq "the two blocks before it are erased in one request" "$(not_ff /dev/mtd0 $((chip - 3 * eb)) $((2 * eb)))" 0
head -c $eb /tmp/tail.bin > /tmp/want.bin
range /dev/mtd0 $tail_at $eb > /tmp/got.bin
check "the fourth block from the end is untouched" cmp -s /tmp/want.bin /tmp/got.bin
printf 'LAST5' > /tmp/last.bin
mtd_debug write /dev/mtd0 $((chip - 5)) 5 /tmp/last.bin > /dev/null
check_eq "the chip's last five bytes" "$(range /dev/mtd0 $((chip - 5)) 5)" LAST5

# Erases off the block boundaries are refused and change nothing; so is one
# past the end.
blk=$((0x60000))
head -c 4096 /dev/urandom > /tmp/blk.bin
mtd_debug write /dev/mtd0 $((blk + 0x100)) 4096 /tmp/blk.bin > /dev/null
out=$(mtd_debug erase /dev/mtd0 $((blk + 0x100)) $eb 2>&1)
check "erase at an unaligned offset refused" test $? -ne 0
check "its error is EINVAL" has_line "$out" "MEMERASE: Invalid argument"
out=$(mtd_debug erase /dev/mtd0 $blk 0x100 2>&1)
check "erase of an unaligned length refused" test $? -ne 0
check "its error is EINVAL" has_line "$out" "MEMERASE: Invalid argument"
range /dev/mtd0 $((blk + 0x100)) 4096 > /tmp/got.bin
check "the refused erases left the block" cmp -s /tmp/blk.bin /tmp/got.bin
out=$(mtd_debug erase /dev/mtd0 $chip $eb 2>&1)
check "erase past the end refused" test $? -ne 0

# --- No lock bits: MEMUNLOCK and MEMLOCK answer EOPNOTSUPP, on the chip and
# on a partition.
for req in "flash_unlock /dev/mtd0" "flash_unlock /dev/mtd4" "flash_lock /dev/mtd0 0 1"; do
    out=$($req 2>&1)
    check "$req refused" test $? -ne 0
    # shellcheck disable=SC2016  # the script of the inner sh
    check "$req: error 95" sh -c 'printf "%s\n" "$1" | grep -q "error 95 (Operation not supported)"' _ "$out"
done

# --- Unload and reload. An open device holds the module.
exec 3< /dev/mtd0
rmmod simnor 2> /dev/null
check "rmmod refused while /dev/mtd0 is open" test $? -ne 0
check "the chip is still there" grep -q '^mtd0: ' /proc/mtd
exec 3<&-
loaded=$(free_kib)
rmmod simnor
check_eq "rmmod exits 0" $? 0
unloaded=$(free_kib)
echo "free memory loaded $loaded KiB, unloaded $unloaded KiB"
check "rmmod gives back the chip's 128 MiB" test $((unloaded - loaded)) -ge $((131072 - 256))
check "no MTD device is left" sh -c '! grep -q "^mtd" /proc/mtd'
for i in 1 2 3; do
    insmod $mod && rmmod simnor || echo "reload $i failed"
done
now=$(free_kib)
echo "free memory after three loads and unloads $now KiB"
check "three reloads leak nothing measurable" test $((unloaded - now)) -lt 256

# Other geometry from the parameters; the old content is gone.
insmod $mod total_size=8192 erase_size=64
check_eq "insmod of 8 MiB with 64 KiB blocks exits 0" $? 0
check "/proc/mtd shows the new geometry" grep -qx 'mtd0: 00800000 00010000 "mtdram test device"' /proc/mtd
check_eq "the reloaded chip is erased" "$(not_ff /dev/mtd0 0 $((0x800000)))" 0
head -c $((0x10000)) /dev/urandom > /tmp/b64.bin
mtd_debug write /dev/mtd0 $((0x800000 - 0x20000)) $((0x10000)) /tmp/b64.bin > /dev/null
mtd_debug write /dev/mtd0 $((0x800000 - 0x10000)) $((0x10000)) /tmp/b64.bin > /dev/null
flash_erase -q /dev/mtd0 $((0x800000 - 0x10000)) 1
check_eq "its last 64 KiB block erased" "$(not_ff /dev/mtd0 $((0x800000 - 0x10000)) $((0x10000)))" 0
range /dev/mtd0 $((0x800000 - 0x20000)) $((0x10000)) > /tmp/got.bin
check "the 64 KiB block before it kept its data" cmp -s /tmp/b64.bin /tmp/got.bin
out=$(mtd_debug erase /dev/mtd0 $((0x8000)) $((0x10000)) 2>&1)
check "erase off a 64 KiB boundary refused" has_line "$out" "MEMERASE: Invalid argument"
rmmod simnor

# Parameters that make no chip are refused, and a chip larger than half the
# RAM is refused rather than left to the OOM killer.
for p in "total_size=100 erase_size=64" "total_size=0" "erase_size=0" "total_size=$((1024 * 1024))"; do
    # shellcheck disable=SC2086  # the module's parameters, one word each
    insmod "$mod" $p 2> /dev/null
    check "insmod $p refused" test $? -ne 0
    check "insmod $p: no module left" sh -c '! grep -q "^simnor " /proc/modules'
done
check "the half-the-RAM limit is logged" sh -c 'dmesg | grep -q "simnor: 1048576 KiB is more than half the RAM"'
check "no OOM kill" sh -c '! dmesg | grep -qi "out of memory"'
check "no kernel warning" sh -c '! dmesg | grep -q -e "WARNING:" -e "BUG:"'

# Back to the board's chip: erased again where this scenario wrote.
insmod $mod
check_eq "default reload: blocks 0-3 erased" "$(not_ff /dev/mtd0 0 $((4 * eb)))" 0
check_eq "default reload: last four blocks erased" "$(not_ff /dev/mtd0 $tail_at $((4 * eb)))" 0
check_done
