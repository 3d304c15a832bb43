# shellcheck shell=sh
# "-check" on a package with a wrong signature: the head check cannot
# decrypt the signature, the job fails with -1 and the device stays up.
# shellcheck source=sim/guest/check.sh
. /usr/lib/sim/check.sh
# shellcheck source=sim/scenarios/install/lib/guest.sh
. /usr/lib/sim/install.sh
run_update -tftp 127.0.0.1 all -check
check_eq "exit status (-1)" "$rc" 255
check "signature refused" said "Decrypt sha256 data failed!"
check "head check failed" said "Failed to get Image head."
sleep 10
check "no SIGTERM to init" sh -c "! grep -q '^sigterm' '$SIM_OUT/events.log'"
check_eq "no reset requested" "$(cat /sys/module/simboard/parameters/resets)" 0
check "no partition written" sh -c '! grep -qE "^(nandwrite|nandwrite_mboot) " /var/sim/calls.log'
check_done
