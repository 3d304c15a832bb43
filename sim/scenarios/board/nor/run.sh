# shellcheck shell=sh
# NOR flash of the simulator: the whole chip and its partitions, and the
# tool's flashcp applet programming the whole-chip device at a partition's
# offset, as the installer does on NOR boards.
# shellcheck source=sim/guest/check.sh
. /usr/lib/sim/check.sh
cat /proc/mtd
for want in "mtd0: 08000000 00020000" "mtd1: 00180000 00020000" "mtd2: 00080000 00020000" \
            "mtd3: 01000000 00020000" "mtd4: 00a00000 00020000" "mtd5: 05c80000 00020000" \
            "mtd7: 00080000 00020000"; do
    check "/proc/mtd has $want" grep -q "^$want " /proc/mtd
done
head -c 300000 /dev/urandom > /tmp/pkg.bin
off=1000 len=200000
dd if=/tmp/pkg.bin of=/tmp/want.bin bs=65536 iflag=skip_bytes,count_bytes skip=$off count=$len 2>/dev/null
# Kernel partition at 0x16C0000 of the chip.
update flashcp -g $off -l $len -o $((0x16C0000)) /tmp/pkg.bin /dev/mtd0
check_eq "flashcp exits 0" $? 0
dd if=/dev/mtd4 bs=65536 count=4 2>/dev/null | head -c $len > /tmp/got.bin
check "the kernel partition holds the region" cmp -s /tmp/want.bin /tmp/got.bin
check_eq "mtd3 below it is untouched" "$(dd if=/dev/mtd3 bs=65536 skip=255 count=1 2>/dev/null | tr -d '\377' | wc -c)" 0
echo "kernel partition sha256 $(sha256sum < /dev/mtd4 | cut -d' ' -f1)"
check_done
