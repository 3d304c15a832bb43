# shellcheck shell=sh
# "Y" is not "y": the job fails with -1 and writes nothing.
# shellcheck source=sim/guest/check.sh
. /usr/lib/sim/check.sh
# shellcheck source=sim/scenarios/install/lib/guest.sh
. /usr/lib/sim/install.sh
printf 'Y\r' > /tmp/answer
UPDATE_INPUT=/tmp/answer run_update -local /srv/local u-boot -loop
check_eq "exit status (-1)" "$rc" 255
check "refusal reported" said "user quit updating u-boot.bin!"
check "nothing written" sh -c '! grep -qE "^(nandwrite|nandwrite_mboot) " /var/sim/calls.log'
check_done
