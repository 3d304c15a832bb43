# shellcheck shell=sh
# A scenario makes cfgfeeder fail: its caller sees the failure status, the
# call is recorded, and the next call succeeds again.
# shellcheck source=sim/guest/check.sh
. /usr/lib/sim/check.sh
printf '@@\r\nDEFAULT_LANGUAGE:EN\r\n' > /tmp/cfginfo.txt
sim-fail cfgfeeder 1 3
sh -c 'cfgfeeder /tmp/cfginfo.txt CfgInfo'
check_eq "the failing call exits with 3" $? 3
cfgfeeder /tmp/cfginfo.txt CfgInfo
check_eq "the next call succeeds" $? 0
check_eq "both calls recorded" "$(grep -c '^cfgfeeder /tmp/cfginfo.txt CfgInfo$' /var/sim/calls.log)" 2
check_eq "one failure recorded" "$(cat /var/sim/failed.log)" "cfgfeeder /tmp/cfginfo.txt CfgInfo => 3"
check "the accepted file was kept" cmp -s /tmp/cfginfo.txt /var/sim/fed/0-CfgInfo-cfginfo.txt
cfgfeeder /tmp/missing.txt ManuInfo 2>/dev/null
check "a missing file is refused" [ $? != 0 ]

sim-fail nandwrite always 5
/usr/sbin/nandwrite -p /dev/mtd4 -g 0 -l 1 -m /tmp/cfginfo.txt 2>/dev/null
check_eq "always-failing nandwrite exits with 5" $? 5
/usr/sbin/nandwrite -p /dev/mtd4 -g 0 -l 1 -m /tmp/cfginfo.txt 2>/dev/null
check_eq "and again" $? 5
sim-fail nandwrite 0
flash_erase -q /dev/mtd4 0 1
check "after sim-fail 0 it writes" /usr/sbin/nandwrite -p /dev/mtd4 -g 0 -l 4 /tmp/cfginfo.txt
check_eq "a region beyond the file is refused" "$(/usr/sbin/nandwrite -p /dev/mtd4 -g 10 -l 100 /tmp/cfginfo.txt 2>&1 >/dev/null)" \
    "nandwrite: /tmp/cfginfo.txt: region 10+100 beyond its end (25 bytes)"
check_done
