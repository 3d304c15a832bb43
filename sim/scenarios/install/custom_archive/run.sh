# shellcheck shell=sh
# The archive's manufacturing information reaches cfgfeeder with the
# device's own serial numbers and MAC from /proc/env; cfg info, boot logo and
# resources go through the board tools.
# shellcheck source=sim/guest/check.sh
. /usr/lib/sim/check.sh
# shellcheck source=sim/scenarios/install/lib/guest.sh
. /usr/lib/sim/install.sh
run_update -tftp 127.0.0.1 all
check_eq "exit status" "$rc" 0
# shellcheck disable=SC2012  # names made by the cfgfeeder stand-in: N-KIND-FILE
manu=$(ls /var/sim/fed/*ManuInfo* 2>/dev/null | head -1)
check "manufacturing information loaded" test -n "$manu"
check "device serial number from /proc/env" grep -qx "$(grep DEVICE_SERIAL_NUMBER /proc/env)" "$manu"
check "MAC address from /proc/env" grep -qx "$(grep MAC_ADDRESS /proc/env)" "$manu"
check "reseller's identity gone" sh -c "! grep -q 'RESELLER-SN\|AA:BB:CC:DD:EE:FF' '$manu'"
check "other lines kept" grep -q 'VENDOR:RESELLER' "$manu"
# shellcheck disable=SC2012  # the same names, as a list for grep
cfg=$(ls /var/sim/fed/*CfgInfo*cfginfo.txt 2>/dev/null | tr '\n' ' ')
check "archive's cfg info loaded" sh -c "grep -l OEM_NAME:RESELLER $cfg | grep -q ."
check "boot logo written by flash_tool" grep -q '^flash_tool w /tmp/bootlogo_non.gz' /var/sim/calls.log
check "boot logo is the archive's" sh -c "cmp -s \$(ls /var/sim/fed/*bootlogo_non.gz | head -1) /sim-plain/oem/bootlogo_non.gz"
check "resources packed and written" grep -q '^flash_tool w /tmp/res_compress.tar.gz' /var/sim/calls.log
check "packed resources hold res.zip" sh -c "tar tzf /tmp/res_compress.tar.gz | grep -qx res.zip"
check "application written" same_as /dev/mtd5 /sim-plain/program.img
check "update all success!" said "update all success!"
check_done
