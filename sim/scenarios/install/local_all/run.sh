# shellcheck shell=sh
# The whole update from a package in a local directory in RAM: it is linked
# where it lies, handed over there, and left in place.
# shellcheck source=sim/guest/check.sh
. /usr/lib/sim/check.sh
# shellcheck source=sim/scenarios/install/lib/guest.sh
. /usr/lib/sim/install.sh
run_update -local /srv/local all
full_update_checks /srv/local/
check "package back under its name" test -e /srv/local/Program.bin
check "hard link gone" test ! -e /srv/local/lnAll.bin
check_done
