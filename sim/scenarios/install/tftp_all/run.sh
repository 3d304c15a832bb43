# shellcheck shell=sh
# A direct TFTP update of everything: the job moves into memory, hands the
# package to the package's own tool with -loop, which decrypts and writes
# kernel and application; then record, log copy and reboot request.
# shellcheck source=sim/guest/check.sh
. /usr/lib/sim/check.sh
# shellcheck source=sim/scenarios/install/lib/guest.sh
. /usr/lib/sim/install.sh
run_update -tftp 127.0.0.1 all
full_update_checks /tmp/
check "package removed" test ! -e /tmp/Program.bin
check_done
