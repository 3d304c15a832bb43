# shellcheck shell=sh
# A NOR board and a package whose own tool is built for the NAND board:
# that tool would write the NOR partitions with NAND commands. The job
# refuses it after the board and version checks, before it stops the
# services or extracts the tool; every partition reads back as it was.
# shellcheck source=sim/guest/check.sh
. /usr/lib/sim/check.sh
# shellcheck source=sim/scenarios/install/lib/guest.sh
. /usr/lib/sim/install.sh
for p in mtd1 mtd4 mtd5; do
    head -c 65536 /dev/urandom > /tmp/old-$p.bin
    update flashcp /tmp/old-$p.bin /dev/$p > /dev/null 2>&1
done
sums() { for p in mtd0 mtd1 mtd2 mtd4 mtd5 mtd7; do echo "$p $(sha256sum < /dev/$p | cut -d' ' -f1)"; done; }
sums > /tmp/sums.before
terms_before=$(grep -c "stopped by" /var/sim/services.log 2>/dev/null)
update -local "$SIM_IN/pkg" all < /dev/null > /tmp/update.out 2>&1
rc=$?
cp /tmp/update.out "$SIM_OUT/update.out"
cp /var/log/update.log "$SIM_OUT/update.log"
grep -F -e 'board profile' -e 'ulRet=' /tmp/update.out
grep -F 'cause:' /var/log/update.log
check_eq "job fails with -14" "$rc" 242
check "the refusal" said "update tool update is built for board profile 9, layout 17; this device is profile 12, layout 17: not handed over, nothing written."
check "the failing step's line" said "update failed! please try again!, ulRet=-14"
check "cause line" logged "cause: the package's tool update carries board profile 9, layout 17 in its note"
check "the tool not extracted or started" not said "Launch update cmd"
check_eq "services kept running" "$(grep -c "stopped by" /var/sim/services.log 2>/dev/null)" "$terms_before"
check "no flash tool ran" not logged "flashcp"
sums > /tmp/sums.after
check "every partition as it was" cmp -s /tmp/sums.before /tmp/sums.after
check_done
