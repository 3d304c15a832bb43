# shellcheck shell=sh
# "config" with a kernel command line naming no flash file system: the remount
# rule finds nothing to remount and /var/runtime is emptied; /dev/mtd3 is
# not touched.
# shellcheck source=sim/guest/check.sh
. /usr/lib/sim/check.sh
# shellcheck source=sim/scenarios/install/lib/guest.sh
. /usr/lib/sim/install.sh
mkdir -p /var/runtime/db && echo keep > /var/runtime/db/settings
run_update -tftp 127.0.0.1 config
check_eq "exit status" "$rc" 0
check "remount rule ran first" sh -c "grep -n 'remount config mtd as read-only' '$SIM_OUT/update.out' | head -1 | grep -q ." 
check "nothing to remount" said "remount nothing"
check "runtime configuration emptied" test ! -e /var/runtime/db/settings
# shellcheck disable=SC2016  # the script of the inner sh
check "configuration partition not erased" sh -c '! grep -q "flash_eraseall /dev/mtd3" "$SIM_OUT/update.out"'
check_done
