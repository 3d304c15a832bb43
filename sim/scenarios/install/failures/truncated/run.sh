# shellcheck shell=sh
# The package lost its last megabyte: the CRC check fails before the
# package's tool runs, nothing is written, and the device reboots.
# shellcheck source=sim/guest/check.sh
. /usr/lib/sim/check.sh
# shellcheck source=sim/scenarios/install/lib/guest.sh
. /usr/lib/sim/install.sh
run_update -tftp 127.0.0.1 all
check_eq "exit status (-9)" "$rc" 247
check "CRC failure reported" said "update check crc failed."
check "the missing length in the log" sh -c "grep -A1 -F ']update check crc failed.' /var/log/update.log |
    grep -qE ']cause: the package is [0-9]+ bytes, its sub-image table declares [0-9]+: [0-9]+ bytes missing \(truncated\)$'"
check "no cause on the console" not said "cause:"
# Its digest is wrong too (the signature covers the lost megabyte): the CRC's
# verdict is the only one, the signature is not judged after it.
check "no signature verdict" not said "update check digital signature failed."
check "signature not counted" not logged "start check sha256!"
check "signature not judged" not logged "Head DigSig is"
check "CRC counted and compared" logged "Read head crc: "
check "package's tool never ran" not said "Launch update cmd"
check "no partition written" sh -c '! grep -qE "^(nandwrite|nandwrite_mboot) " /var/sim/calls.log'
check "SIGTERM to init" grep -q '^sigterm' "$SIM_OUT/events.log"
check_done
