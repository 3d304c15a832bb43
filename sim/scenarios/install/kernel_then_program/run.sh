# shellcheck shell=sh
# "uImage program" is not the board's whole set: two steps, each handed to
# the package's tool. The first tool decrypts the package in place; the
# second takes it by the verdict of the same job instead of failing its CRC.
# shellcheck source=sim/guest/check.sh
. /usr/lib/sim/check.sh
# shellcheck source=sim/scenarios/install/lib/guest.sh
. /usr/lib/sim/install.sh
run_update -tftp 127.0.0.1 uImage program
check_eq "exit status" "$rc" 0
check "first hand-over" said "/tmp/busybox update -local '/tmp/' 'uImage' '-w' -loop"
check "second hand-over" said "/tmp/busybox update -local '/tmp/' 'program' '-w' -loop"
check_eq "decrypted once" "$(grep -c 'To decrypt -f' "$SIM_OUT/update.out")" 6
check "second tool took the verdict" said "verified earlier in this update."
check "no CRC failure" not said "update check crc failed."
check "kernel on /dev/mtd4 is the plain image" same_as /dev/mtd4 /sim-plain/uImage
check "application on /dev/mtd5 is the plain image" same_as /dev/mtd5 /sim-plain/program.img
check "verdict gone after the job" test ! -e /var/tmp/update_verdict
check_done
