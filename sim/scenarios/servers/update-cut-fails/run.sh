# shellcheck shell=sh
# The server closes the connection after 1 MiB of the package: the tool
# sees the cut, fails the job before writing any flash, publishes 101 and
# asks for the reboot.
# shellcheck source=sim/guest/check.sh
. /usr/lib/sim/check.sh
[ -x /usr/bin/faulthttpd ] || { echo "FAIL faulthttpd is not built"; exit 1; }
update -httpget http://127.0.0.1:8080/cut/1048576/Program.bin all > /tmp/update.out 2>&1
rc=$?
cat /tmp/update.out
check "update fails" [ $rc != 0 ]
check "the cut is seen (partial file, 18)" grep -q "err is 18/200" /tmp/update.out
check "the download fails" grep -q "Download failed err is\[4\]" /tmp/update.out
check_eq "the progress file says failed" "$(cat /tmp/update_rate.log)" 101
check "nothing was written to flash" sh -c '! grep -q "^nandwrite" /var/sim/calls.log'
check "the partial package is removed" [ ! -e /tmp/Program.bin ]
check_eq "the board was asked to reset once" "$(cat /sys/module/simboard/parameters/resets)" 1
check_eq "init got three SIGTERMs" "$(grep -c '^sigterm' "$SIM_OUT/events.log")" 3
check_done
