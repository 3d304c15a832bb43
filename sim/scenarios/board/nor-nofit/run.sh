# shellcheck shell=sh
# A NOR board: the installer programs the whole chip at each image's flash
# offset. A kernel whose range runs into the next partition, and one whose
# range covers the boot loader's, are refused before anything is erased;
# the old images of every partition read back unchanged.
# shellcheck source=sim/guest/check.sh
. /usr/lib/sim/check.sh
# shellcheck source=sim/scenarios/install/lib/guest.sh
. /usr/lib/sim/install.sh
for p in mtd1 mtd2 mtd4 mtd5 mtd7; do
    head -c 65536 /dev/urandom > /tmp/old-$p.bin
    update flashcp /tmp/old-$p.bin /dev/$p > /dev/null 2>&1
done
sums() { for p in mtd1 mtd2 mtd4 mtd5 mtd7; do echo "$p $(sha256sum < /dev/$p | cut -d' ' -f1)"; done; }
sums > /tmp/sums.before
for p in mtd1 mtd4 mtd7; do
    check "$p holds its old image" sh -c "head -c 65536 /dev/$p | cmp -s - /tmp/old-$p.bin"
done
# refused NAME "CAUSE"
refused() {
    : > /var/log/update.log
    update -local "$SIM_IN/pkgs/$1" all < /dev/null > /tmp/update.out 2>&1
    rc=$?
    cp /tmp/update.out "$SIM_OUT/update.out"
    cp /var/log/update.log "$SIM_OUT/update-$1.log"
    echo "--- $1: exit $rc"
    grep -F -e 'does not fit' -e 'ulRet=' /tmp/update.out
    grep -F 'cause:' /var/log/update.log
    check_eq "$1: job fails with -1" "$rc" 255
    check "$1: the refusal" said "update uImage: uImage (2097152 bytes) does not fit /dev/mtd0; nothing written."
    check "$1: cause line" logged "cause: $2"
    check "$1: not handed to the package's tool" not said "-loop"
    check "$1: no flashcp ran" not logged "flashcp -g"
    sums > /tmp/sums.after
    check "$1: every partition as it was" cmp -s /tmp/sums.before /tmp/sums.after
}
refused kernel_into_backenv "uImage is 2097152 bytes at 0x1fc0000..0x21c0000 of /dev/mtd0; its partition \"kernel\" holds 0x16c0000..0x20c0000 (10485760 bytes): it leaves its partition"
refused kernel_into_uboot "uImage is 2097152 bytes at 0x100000..0x300000 of /dev/mtd0; its partition \"kernel\" holds 0x16c0000..0x20c0000 (10485760 bytes): it reaches into the boot loader's \"uboot\" 0x140000..0x2c0000"
check_done
