# shellcheck shell=sh
# "-wait": after a successful update the device is not rebooted.
# shellcheck source=sim/guest/check.sh
. /usr/lib/sim/check.sh
# shellcheck source=sim/scenarios/install/lib/guest.sh
. /usr/lib/sim/install.sh
run_update -tftp 127.0.0.1 all -wait
check_eq "exit status" "$rc" 0
check "update all success!" said "update all success!"
check "application written" same_as /dev/mtd5 /sim-plain/program.img
sleep 10
check "no SIGTERM to init" sh -c "! grep -q '^sigterm' '$SIM_OUT/events.log'"
check_eq "no reset requested" "$(cat /sys/module/simboard/parameters/resets)" 0
check_done
