# shellcheck shell=sh
# "config" with yaffs2 on the kernel command line: the partition is remounted
# read-only, then erased and left empty; /var/runtime keeps its files.
# shellcheck source=sim/guest/check.sh
. /usr/lib/sim/check.sh
# shellcheck source=sim/scenarios/install/lib/guest.sh
. /usr/lib/sim/install.sh
head -c 262144 /dev/urandom > /tmp/fill.bin
nandwrite -p /dev/mtd3 -m /tmp/fill.bin > /dev/null 2>&1
mkdir -p /var/runtime/db && echo keep > /var/runtime/db/settings
run_update -tftp 127.0.0.1 config
check_eq "exit status" "$rc" 0
check "remounted read-only as yaffs2 before the erase" \
    awk '/remount config mtd as read-only/{r=NR} /flash_eraseall \/dev\/mtd3/{e=NR} END{exit !(r && e && r < e)}' "$SIM_OUT/update.out"
# The remount itself fails here (no yaffs2 in this kernel); its status is
# not looked at.
check "yaffs2 remount of mtdblock3 ran" said "mounting /dev/mtdblock3 on /var/runtime"
nanddump -q -l 262144 -f /tmp/cfg.bin /dev/mtd3 2>/dev/null
check_eq "configuration partition erased" "$(tr -d '\377' < /tmp/cfg.bin | wc -c)" 0
check "runtime files kept" test -e /var/runtime/db/settings
check_done
