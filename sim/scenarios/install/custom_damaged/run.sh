# shellcheck shell=sh
# A damaged archive is reported and loads nothing; the update goes on.
# shellcheck source=sim/guest/check.sh
. /usr/lib/sim/check.sh
# shellcheck source=sim/scenarios/install/lib/guest.sh
. /usr/lib/sim/install.sh
run_update -tftp 127.0.0.1 all
check_eq "exit status" "$rc" 0
check "damage reported" logged "tar file /tmp/custom.zip failed."
check "no manufacturing information loaded" sh -c '! ls /var/sim/fed/ | grep -q ManuInfo'
check "no logo written" sh -c '! grep -q "^flash_tool" /var/sim/calls.log'
check "kernel written" same_as /dev/mtd4 /sim-plain/uImage
check "application written" same_as /dev/mtd5 /sim-plain/program.img
check "update all success!" said "update all success!"
check_done
