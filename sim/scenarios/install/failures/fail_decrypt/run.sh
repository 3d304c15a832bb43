# The package carries no tool, so this process installs it, with the
# /tmp/busybox it finds; that one fails every aes_decrypt. Nothing is written.
. /usr/lib/sim/check.sh
. /usr/lib/sim/install.sh
cat > /tmp/busybox <<'SH'
#!/bin/sh
[ "$1" = aes_decrypt ] && { echo "aes_decrypt refused" >&2; exit 1; }
exec /usr/bin/update "$@"
SH
chmod 755 /tmp/busybox
run_update -tftp 127.0.0.1 all
check_eq "exit status (-1)" "$rc" 255
check "child failure reported" said "update decrypt uImage failed!"
check "decryption failure reported" said "Bin decrypte failed."
check "no partition erased or written" sh -c '! grep -q "Begin write flash" "$SIM_OUT/update.out"'
check "no board writer called" sh -c '! grep -qE "^(nandwrite|nandwrite_mboot) " /var/sim/calls.log'
check_done
