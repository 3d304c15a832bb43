# shellcheck shell=sh
# An eMMC board and a package whose own tool is built for the NAND board:
# that tool would look for MTD partitions that are not there. The job
# refuses it before it stops the services or extracts the tool; boot
# loader, kernel and application partitions read back as they were.
# shellcheck source=sim/guest/check.sh
. /usr/lib/sim/check.sh
# shellcheck source=sim/scenarios/install/lib/guest.sh
. /usr/lib/sim/install.sh
# shellcheck source=sim/scenarios/flash/flash_lib.sh
. /usr/lib/flashtest/lib.sh
# shellcheck source=sim/scenarios/storage/storage_lib.sh
. /usr/lib/flashtest/storage.sh
for p in 1 4 5; do fill_5a /dev/mmcblk0p$p 0 1048576; done
before() { for p in 1 4 5; do sum_of /dev/mmcblk0p$p 0 1048576; done; }
before > /tmp/sums.before
run_update -local /srv/local all
grep -F -e 'board profile' -e 'ulRet=' "$SIM_OUT/update.out"
grep -F 'cause:' /var/log/update.log
check_eq "job fails with -14" "$rc" 242
check "the refusal" said "update tool update is built for board profile 9, layout 17; this device is profile 15, layout 17: not handed over, nothing written."
check "cause line" logged "cause: the package's tool update carries board profile 9, layout 17 in its note"
check "the tool not extracted or started" not said "Launch update cmd"
check "no dd ran" not logged "dd if="
before > /tmp/sums.after
check "boot loader, kernel and application partitions as they were" cmp -s /tmp/sums.before /tmp/sums.after
check_done
