# shellcheck shell=sh
# Packages that cannot fit: each job is refused before anything is erased,
# with the image, its length, the partition and what the partition holds
# (bad blocks counted); every partition the job could write reads back as
# it was, no board tool ran and the services kept running. Then a boot
# loader that ends in the last good block of its partition installs.
# shellcheck source=sim/guest/check.sh
. /usr/lib/sim/check.sh
# shellcheck source=sim/scenarios/install/lib/guest.sh
. /usr/lib/sim/install.sh
pkgs=$SIM_IN/pkgs
mtd=/usr/lib/sim/mtd

# Known old images at the start of each partition a job could write; the
# environment copies and the configuration hold what the board gave them.
for p in mtd1 mtd4 mtd5; do
    head -c 262144 /dev/urandom > /tmp/old-$p.bin
    $mtd/nandwrite -q -p /dev/$p /tmp/old-$p.bin
done
# The boot loader's and the environment partitions whole; the kernel's
# and the application's first and last MiB after each job (an erase or a
# write starts at the first good block), and the kernel's whole once the
# refused jobs are done (the application's 92.5 MiB would cost a minute of
# emulated reading on the armhf board).
hashes() {
    for p in mtd1 mtd2 mtd7; do
        echo "$p $(sha256sum < /dev/$p | cut -d' ' -f1)"
    done
    for p in mtd4:72 mtd5:732; do
        d=${p%:*} last=${p#*:}
        echo "$d-head $(dd if="/dev/$d" bs=131072 count=8 2>/dev/null | sha256sum | cut -d' ' -f1)"
        echo "$d-tail $(dd if="/dev/$d" bs=131072 skip="$last" count=8 2>/dev/null | sha256sum | cut -d' ' -f1)"
    done
}
hashes > /tmp/hashes.before
mtd4_before=$(sha256sum < /dev/mtd4 | cut -d' ' -f1)

# What the check costs: the plan of a fitting kernel, application and boot
# loader on these partitions (no image data read), 20 rounds.
/usr/lib/sim/write_plan_prog 65536 65536 4096 20 | tee "$SIM_OUT/write-plan-cost"

# refused NAME "WORDS" DEVICE IMAGE "CAUSE" [PACKAGE_DIR]: the job of
# package NAME (or PACKAGE_DIR) with WORDS is refused.
refused() {
    calls_before=$(wc -l < /var/sim/calls.log 2>/dev/null || echo 0)
    terms_before=$(grep -c "stopped by" /var/sim/services.log 2>/dev/null)
    : > /var/log/update.log
    printf 'y\r' > /tmp/answer
    # Without run_update's progress sampler: its polls would keep the
    # guest busy through the failed job's reboot waits.
    # shellcheck disable=SC2086  # WORDS: the job's partition words
    update -local "$pkgs/${6:-$1}" $2 < /tmp/answer > /tmp/update.out 2>&1
    rc=$?
    cp /tmp/update.out "$SIM_OUT/update.out"
    echo "--- $1: exit $rc"
    grep -F -e 'does not fit' -e 'ulRet=' "$SIM_OUT/update.out"
    grep -F 'cause:' /var/log/update.log
    check_eq "$1: job fails with -1" "$rc" 255
    check "$1: the refusal names image and partition" said "$4 ("
    check "$1: ... and the device" said "bytes) does not fit $3; nothing written."
    check "$1: the failing step's line" said "update failed! please try again!, ulRet=-1"
    check "$1: cause line" logged "cause: $5"
    check "$1: not handed to the package's tool" not said "-loop"
    check "$1: no write begun" not logged "Begin write flash"
    check_eq "$1: no board tool ran" "$(wc -l < /var/sim/calls.log 2>/dev/null || echo 0)" "$calls_before"
    check_eq "$1: services kept running" "$(grep -c "stopped by" /var/sim/services.log 2>/dev/null)" "$terms_before"
    hashes > /tmp/hashes.after
    check "$1: every partition as it was" cmp -s /tmp/hashes.before /tmp/hashes.after
    cp "$SIM_OUT/update.out" "$SIM_OUT/update-$1.out"
    cp /var/log/update.log "$SIM_OUT/update-$1.log"
}

refused kernel_page "all" /dev/mtd4 uImage \
    "uImage is 10487808 bytes; mtd4 holds 10223616 (80 blocks of 131072, 2 bad)"
refused program_block "all" /dev/mtd5 program.img \
    "program.img is 97124352 bytes; mtd5 holds 96600064 (740 blocks of 131072, 3 bad)"
refused program_badblocks "all" /dev/mtd5 program.img \
    "program.img is 96993280 bytes; mtd5 holds 96600064 (740 blocks of 131072, 3 bad)"
refused uboot_big "all u-boot" /dev/mtd1 u-boot.bin \
    "u-boot.bin is 1574912 bytes; mtd1 holds 1441792 (12 blocks of 131072, 1 bad)"
check "boot loader job asked nothing" not said "please confirm"
# A check-only run refuses the package as the job would.
refused program_check "all -check" /dev/mtd5 program.img \
    "program.img is 97124352 bytes; mtd5 holds 96600064 (740 blocks of 131072, 3 bad)" program_block
check "check-only: the check fails" said "load or update failed!err:-1"
check "check-only: no reboot" not said "System reboot"
check "kernel partition as it was, all of it" test "$(sha256sum < /dev/mtd4 | cut -d' ' -f1)" = "$mtd4_before"
for p in mtd1 mtd4 mtd5; do
    check "$p still holds its old image" same_as /dev/$p /tmp/old-$p.bin
done

# The boundary: 11 blocks, the good ones of mtd1.
: > /var/log/update.log
printf 'y\r' > /tmp/answer
UPDATE_INPUT=/tmp/answer run_update -local "$pkgs/uboot_last_good" u-boot
check_eq "last good block: job succeeds" "$rc" 0
check "last good block: no refusal" not said "does not fit"
check "boot loader written by nandwrite_mboot" grep -q '^nandwrite_mboot ' /var/sim/calls.log
check "boot loader reads back equal" same_as /dev/mtd1 "$pkgs/uboot_last_good/u-boot.bin"
check_done
