# Signed with a key the device does not hold: -12, nothing written.
. /usr/lib/sim/check.sh
. /usr/lib/sim/install.sh
run_update -tftp 127.0.0.1 all
check_eq "exit status (-12)" "$rc" 244
check "signature failure reported" said "update check digital signature failed."
check "package's tool never ran" not_said "Launch update cmd"
check "no partition written" sh -c '! grep -qE "^(nandwrite|nandwrite_mboot) " /var/sim/calls.log'
check "SIGTERM to init" grep -q '^sigterm' "$SIM_OUT/events.log"
check_done
