# shellcheck shell=sh
# The device takes a package whose signatures OpenSSL made from fwpack's
# digests: the signature check passes and the whole update is written.
# shellcheck source=sim/guest/check.sh
. /usr/lib/sim/check.sh
# shellcheck source=sim/scenarios/install/lib/guest.sh
. /usr/lib/sim/install.sh
check_eq "signature is one 2048-bit block" "$(stat -c %s /sim-pipeline/sig.bin)" 256
check_eq "ordered signature is one 2048-bit block" "$(stat -c %s /sim-pipeline/osig.bin)" 256
check "package unsigned after the build" grep -q ", unsigned$" /sim-pipeline/build.log
run_update -local /srv/local all
full_update_checks /srv/local/
check "signature checked against /.pub_key" logged "Head DigSig is equal to DigSigResult!"
check "ordered signature checked against /.pub_key" logged "Head ordered DigSig is equal to the ordered digest!"
check_done
