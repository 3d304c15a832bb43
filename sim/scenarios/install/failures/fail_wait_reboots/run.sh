# shellcheck shell=sh
# A package signed with another key: the job fails before its tool runs or
# any partition is written, and the device reboots although -wait was given.
# shellcheck source=sim/guest/check.sh
. /usr/lib/sim/check.sh
# shellcheck source=sim/scenarios/install/lib/guest.sh
. /usr/lib/sim/install.sh
run_update -tftp 127.0.0.1 all -wait
check_eq "exit status (-12)" "$rc" 244
check "signature failure reported" said "update check digital signature failed."
check "package's tool never ran" not said "Launch update cmd"
check "no partition written" sh -c '! grep -qE "^(nandwrite|nandwrite_mboot|ubiupdatevol) " /var/sim/calls.log'
check "SIGTERM to init" grep -q '^sigterm' "$SIM_OUT/events.log"
check_eq "reset requested" "$(cat /sys/module/simboard/parameters/resets)" 1
check_done
