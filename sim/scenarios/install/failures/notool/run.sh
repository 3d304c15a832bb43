# shellcheck shell=sh
# Without a tool in the package the running process checks, decrypts and
# writes it itself.
# shellcheck source=sim/guest/check.sh
. /usr/lib/sim/check.sh
# shellcheck source=sim/scenarios/install/lib/guest.sh
. /usr/lib/sim/install.sh
run_update -tftp 127.0.0.1 all
check_eq "exit status" "$rc" 0
check "no hand-over" not said "Launch update cmd"
check "package checked by this process" logged "Count sha256 over!"
check_eq "six decryption jobs" "$(grep -c 'To decrypt -f' "$SIM_OUT/update.out")" 6
check "kernel written" same_as /dev/mtd4 /sim-plain/uImage
check "application written" same_as /dev/mtd5 /sim-plain/program.img
check "success reported" said "Update success. System reboot now..."
# shellcheck disable=SC2002  # cat: a missing file counts 0
check_eq "one update record" "$(cat /var/runtime/log/update_record.log 2>/dev/null | grep -c '^Previous Verion: ')" 1
check_done
