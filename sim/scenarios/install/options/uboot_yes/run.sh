# shellcheck shell=sh
# "u-boot" run with -loop asks; "y" writes the decrypted boot loader to
# /dev/mtd1 through nandwrite_mboot (the kernel command line names no file
# system).
# shellcheck source=sim/guest/check.sh
. /usr/lib/sim/check.sh
# shellcheck source=sim/scenarios/install/lib/guest.sh
. /usr/lib/sim/install.sh
printf 'y\r' > /tmp/answer
UPDATE_INPUT=/tmp/answer run_update -local /srv/local u-boot -loop
check_eq "exit status" "$rc" 0
check "asked for confirmation" said "please confirm (y/n):"
check "written through nandwrite_mboot" grep -q '^nandwrite_mboot ' /var/sim/calls.log
check "boot loader on /dev/mtd1 is the plain image" same_as /dev/mtd1 /sim-plain/u-boot.bin
check "kernel untouched" sh -c '! grep -q "^nandwrite .*/dev/mtd4" /var/sim/calls.log'
check_done
