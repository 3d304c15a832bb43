# shellcheck shell=sh
# The configuration update by the whole job on a board whose runtime
# directory is the UBIFS volume ubi1_0, and what must hold after it (sourced
# by the scenarios that vary the kernel command line).
# shellcheck source=sim/guest/check.sh
. /usr/lib/sim/check.sh
# shellcheck source=sim/scenarios/install/lib/guest.sh
. /usr/lib/sim/install.sh
echo keep > /var/runtime/setting.cfg; mkdir -p /var/runtime/db && echo 1 > /var/runtime/db/x; sync
run_update -local /srv/local config -w
check_eq "exit status" "$rc" 0
check "nothing remounted" said "remount nothing"
check "configuration emptied" said "rm -rf /var/runtime/*."
check "no rm error" sh -c "! grep -q \"rm: can't remove\" '$SIM_OUT/update.out'"
check "update config success!" said "update config success!"
check_eq "runtime empty" "$(ls -A /var/runtime)" ""
check "runtime still mounted read-write" grep -q "^ubi1_0 /var/runtime ubifs rw" /proc/mounts
check "configuration partition under UBI not erased" sh -c "! grep -q 'flash_eraseall /dev/mtd3' '$SIM_OUT/update.out'"
mkdir -p /var/runtime/log && echo after > /var/runtime/log/update_record.log && sync
check "unmounted" umount /var/runtime
check "mounted again" mount -t ubifs ubi1_0 /var/runtime
check_eq "written after the job, kept on flash" "$(cat /var/runtime/log/update_record.log 2>/dev/null)" after
check "no UBIFS errors" sh -c "! dmesg | grep -iE 'ubifs.*(error|read-only mode)'"
check_done
