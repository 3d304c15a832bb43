# shellcheck shell=sh
# A local package past 2 GiB: a check-only job reads it where it lies, to
# its end, and finds the CRC the producer wrote; a full update refuses to
# copy it into RAM, which cannot hold it, before anything is written.
# shellcheck source=sim/guest/check.sh
. /usr/lib/sim/check.sh
# shellcheck source=sim/scenarios/install/lib/guest.sh
. /usr/lib/sim/install.sh
dir=$SIM_IN/big
crc=$(cat "$dir/crc")
size=$(cat "$dir/size")

run_update -local "$dir" all -check
check_eq "check-only exit status" "$rc" 0
check "CRC read to the end matches the producer's $crc" logged "Read head crc: $crc, count file crc: $crc."
check "no signature to check without /.pub_key" sh -c '! grep -q "start check sha256" /var/log/update.log'
check "package not copied" test ! -e /tmp/Program.bin
cp "$SIM_OUT/update.out" "$SIM_OUT/check.out"

run_update -local "$dir" all -wait
check_eq "full update exit status (-1)" "$rc" 255
check "relocation refused" said "update relocate $dir/Program.bin: $size bytes, /tmp has "
check "failure reported" said "Update failed. System reboot soon..."
check "no copy left in /tmp" test ! -e /tmp/Program.bin
# shellcheck disable=SC2016  # the script of the inner sh
check "no flash erased" sh -c '! grep -q "flash_eraseall" "$SIM_OUT/update.out"'
check_eq "no board tool wrote flash" "$(grep -c '^nandwrite' /var/sim/calls.log)" 0
check_done
