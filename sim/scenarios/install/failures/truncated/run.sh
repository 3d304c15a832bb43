# The package lost its last megabyte: the CRC check fails before the
# package's tool runs, nothing is written, and the device reboots.
. /usr/lib/sim/check.sh
. /usr/lib/sim/install.sh
run_update -tftp 127.0.0.1 all
check_eq "exit status (-9)" "$rc" 247
check "CRC failure reported" said "update check crc failed."
check "package's tool never ran" not_said "Launch update cmd"
check "no partition written" sh -c '! grep -qE "^(nandwrite|nandwrite_mboot) " /var/sim/calls.log'
check "SIGTERM to init" grep -q '^sigterm' "$SIM_OUT/events.log"
check_done
