# shellcheck shell=sh
# nandwrite fails ten times on the kernel: the writer gives up, the step
# fails, the application is never written and the device reboots.
# shellcheck source=sim/guest/check.sh
. /usr/lib/sim/check.sh
# shellcheck source=sim/scenarios/install/lib/guest.sh
. /usr/lib/sim/install.sh
sim-fail nandwrite 10
run_update -tftp 127.0.0.1 all
check "job failed" [ "$rc" != 0 ]
check_eq "ten attempts" "$(grep -c 'NAND flash write failed\[' "$SIM_OUT/update.out")" 10
check "final failure" said "NAND flash write final failed."
check "kernel step failed" logged "update uImage failed."
check "application never written" sh -c '! grep -q "^nandwrite .*/dev/mtd5" /var/sim/calls.log'
check "failure reported" said "update failed! please try again!, ulRet="
check "no success line" not said "update all success!"
check "SIGTERM to init" grep -q '^sigterm' "$SIM_OUT/events.log"
check_done
