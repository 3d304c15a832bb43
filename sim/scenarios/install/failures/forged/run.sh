# shellcheck shell=sh
# A release package forged without its key (sim/forge): two chunk-aligned
# runs of erased space replaced by the same foreign bytes, 4 of them keeping
# the CRC. The CRC and the first signature hold, as fwpack's check on the
# host shows; the ordered signature refuses it: -12, nothing written, the
# package's tool never started.
# shellcheck source=sim/guest/check.sh
. /usr/lib/sim/check.sh
# shellcheck source=sim/scenarios/install/lib/guest.sh
. /usr/lib/sim/install.sh
check "forged on the host" grep -q "^forged chunks .* unchanged$" /sim-forge/forge.txt
check "the CRC holds" grep -q "from offset 4096: matches the head" /sim-forge/inspect.txt
check "the first signature holds" grep -q "^signature  good (key " /sim-forge/inspect.txt
check "the ordered signature does not" grep -q "^FAIL       ordered signature does not match the ordered digest" \
    /sim-forge/inspect.txt
echo 0 > /sys/module/simcut/parameters/ops
run_update -tftp 127.0.0.1 all
check_eq "exit status (-12)" "$rc" 244
check "signature failure reported" said "update check digital signature failed."
check "first signature held on the device" logged "Head DigSig is equal to DigSigResult!"
check "forgery named in the log" \
    logged "cause: the ordered signature is over other bytes than the package's: chunks were moved, repeated or replaced after signing (a forged package)"
check "package's tool never ran" not said "Launch update cmd"
check_eq "no erase or write reached the flash" "$(cat /sys/module/simcut/parameters/ops)" 0
check "no partition written" sh -c '! grep -qE "^(nandwrite|nandwrite_mboot|flash_eraseall) " /var/sim/calls.log'
check_done
