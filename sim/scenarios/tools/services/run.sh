# shellcheck shell=sh
# The service stop of an update: the stand-in services end on killall and
# pg_ctl, the management tool records its order.
# shellcheck source=sim/guest/check.sh
. /usr/lib/sim/check.sh
check "daemon runs" pidof daemon
check "postgres runs" pidof postgres
sh -c 'mt unitwarden set smart stop'
sh -c 'killall daemon core;pg_ctl stop -D /var/fs_disk/database -m fast'
sleep 1
killall -9 jffs2_gcd_mtd0
sleep 1
check "daemon is gone" sh -c '! pidof daemon'
check "core is gone" sh -c '! pidof core'
check "postgres is gone" sh -c '! pidof postgres'
check "jffs2_gcd_mtd0 is gone" sh -c '! pidof jffs2_gcd_mtd0'
check "daemon saw TERM" grep -q '^daemon stopped by TERM' /var/sim/services.log
check "postgres saw TERM" grep -q '^postgres stopped by TERM' /var/sim/services.log
check_eq "calls recorded" "$(cat /var/sim/calls.log)" "mt unitwarden set smart stop
pg_ctl stop -D /var/fs_disk/database -m fast"
check_done
