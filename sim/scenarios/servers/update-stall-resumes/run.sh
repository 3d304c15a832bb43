# shellcheck shell=sh
# The server sends 1 MiB of the package and then nothing: after the
# low-speed limit the tool resumes with a Range request from what it has
# and installs the package.
# shellcheck source=sim/guest/check.sh
. /usr/lib/sim/check.sh
[ -x /usr/bin/faulthttpd ] || { echo "FAIL faulthttpd is not built"; exit 1; }
url=http://127.0.0.1:8080/hold/1048576/Program.bin
update -httpget "$url" all -wait > /tmp/update.out 2>&1
rc=$?
sed 's/Erasing 128 Kibyte @ [0-9a-f]* - *[0-9]*% complete\.//g' /tmp/update.out
check_eq "update exits 0" $rc 0
cat /var/sim/servers/faulthttpd.requests
check "the first request had no range" grep -q "^GET /hold/1048576/Program.bin -1$" /var/sim/servers/faulthttpd.requests
check "the tool resumed at 1 MiB" grep -q "^GET /hold/1048576/Program.bin 1048576$" /var/sim/servers/faulthttpd.requests
check "the kernel and the application were written intact" sim-installed
check "all success reported" grep -q "update all success!" /tmp/update.out
check_done
