# shellcheck shell=sh
# The whole update fetched by FTP.
# shellcheck source=sim/guest/check.sh
. /usr/lib/sim/check.sh
# shellcheck source=sim/scenarios/install/lib/guest.sh
. /usr/lib/sim/install.sh
run_update -ftp 127.0.0.1 all
full_update_checks /tmp/
check "package removed" test ! -e /tmp/Program.bin
check_done
