# shellcheck shell=sh
# The whole update fetched by HTTP; the hand-over's 20 reaches the progress
# file blended with the finished download: (20 + 100) / 2.
# shellcheck source=sim/guest/check.sh
. /usr/lib/sim/check.sh
# shellcheck source=sim/scenarios/install/lib/guest.sh
. /usr/lib/sim/install.sh
run_update -httpget http://127.0.0.1/Program.bin all
full_update_checks /tmp/ 60
check "package removed" test ! -e /tmp/Program.bin
check_done
