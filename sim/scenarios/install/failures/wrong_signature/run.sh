# shellcheck shell=sh
# Signed with a key the device does not hold: -12, nothing written.
# shellcheck source=sim/guest/check.sh
. /usr/lib/sim/check.sh
# shellcheck source=sim/scenarios/install/lib/guest.sh
. /usr/lib/sim/install.sh
run_update -tftp 127.0.0.1 all
check_eq "exit status (-12)" "$rc" 244
check "signature failure reported" said "update check digital signature failed."
# mbed TLS's code depends on the two keys: a signature made with the other
# key that is below the device's modulus fails its padding check (-16640,
# -0x4100); one at or above it fails the public-key operation itself
# (-17028, -0x4280 with the bignum's -0x0004). The build tree's test keys
# are made at random, so either can happen.
rsa_code_said() {
    said "rsa_pkcs1_decrypt failed, -16640" || said "rsa_pkcs1_decrypt failed, -17028"
}
check "RSA code on the console" rsa_code_said
check "another key named in the log" \
    logged "]cause: the signature does not open with the device's 2048-bit key /.pub_key: signed with another key"
check "no cause on the console" not said "cause:"
check "package's tool never ran" not said "Launch update cmd"
check "no partition written" sh -c '! grep -qE "^(nandwrite|nandwrite_mboot) " /var/sim/calls.log'
check "SIGTERM to init" grep -q '^sigterm' "$SIM_OUT/events.log"
check_done
