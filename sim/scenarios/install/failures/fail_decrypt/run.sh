# shellcheck shell=sh
# The package carries no tool, so this process installs it and decrypts it
# in place; on a read-only medium (a stick mounted so) every aes_decrypt
# child fails to open it. Nothing is written.
# shellcheck source=sim/guest/check.sh
. /usr/lib/sim/check.sh
# shellcheck source=sim/scenarios/install/lib/guest.sh
. /usr/lib/sim/install.sh
mkdir -p /ro
mount -t tmpfs -o size=64m ro /ro
cp /srv/local/Program.bin /ro/
mount -o remount,ro /ro
run_update -local /ro all
check_eq "exit status (-1)" "$rc" 255
check "child failure reported" said "update decrypt uImage failed!"
check "the child's own line" said "open file /ro/Program.bin failed!"
check "decryption failure reported" said "Bin decrypte failed."
# shellcheck disable=SC2016  # the script of the inner sh
check "no partition erased or written" sh -c '! grep -q "Begin write flash" "$SIM_OUT/update.out"'
check "no board writer called" sh -c '! grep -qE "^(nandwrite|nandwrite_mboot) " /var/sim/calls.log'
umount /ro
check_done
