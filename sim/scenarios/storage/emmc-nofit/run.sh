# shellcheck shell=sh
# An eMMC board: the kernel would fit, the application does not fit its
# partition on the card. The job is refused before its first dd: kernel,
# application and boot loader partitions read back as they were, no dd ran.
# shellcheck source=sim/guest/check.sh
. /usr/lib/sim/check.sh
# shellcheck source=sim/scenarios/install/lib/guest.sh
. /usr/lib/sim/install.sh
# shellcheck source=sim/scenarios/flash/flash_lib.sh
. /usr/lib/flashtest/lib.sh
# shellcheck source=sim/scenarios/storage/storage_lib.sh
. /usr/lib/flashtest/storage.sh
for p in 1 4 5; do fill_5a /dev/mmcblk0p$p 0 1048576; done
before() { for p in 1 5; do sum_of /dev/mmcblk0p$p 0 1048576; done; sha256sum < /dev/mmcblk0p4; }
before > /tmp/sums.before
printf 'y\r' > /tmp/answer
UPDATE_INPUT=/tmp/answer run_update -local /srv/local all uboot
grep -F -e 'does not fit' -e 'ulRet=' "$SIM_OUT/update.out"
grep -F 'cause:' /var/log/update.log
check_eq "job fails with -1" "$rc" 255
check "the refusal" said "update program: program.img (27262976 bytes) does not fit /dev/mmcblk0p5; nothing written."
check "the failing step's line" said "update failed! please try again!, ulRet=-1"
check "cause line" logged "cause: program.img is 27262976 bytes; mmcblk0p5 holds 25165824 (partition size 96993280, device 25165824 bytes)"
check "not handed to the package's tool" not said "-loop"
check "no dd ran" not logged "dd if="
check "no write begun" not logged "Begin write flash"
before > /tmp/sums.after
check "boot loader, kernel (all of it) and application partitions as they were" cmp -s /tmp/sums.before /tmp/sums.after
check_done
