# shellcheck shell=sh
# The device's transfer tools against the servers of the simulator: TFTP,
# FTP (anonymous and a named user), HTTP with Range and HTTPS.
# shellcheck source=sim/guest/check.sh
. /usr/lib/sim/check.sh
dd if=/dev/urandom of=/tmp/pkg.bin bs=1024 count=700 2>/dev/null
want=$(sha256sum < /tmp/pkg.bin)
cp /tmp/pkg.bin /srv/tftp/Program.bin
cp /tmp/pkg.bin /srv/ftp/Program.bin
cp /tmp/pkg.bin /srv/www/Program.bin

cd /tmp || exit 1
check "tftp -g fetches" tftp -g -r Program.bin -l /tmp/t.bin -b 8192 127.0.0.1
check_eq "tftp copy is whole" "$(sha256sum < /tmp/t.bin)" "$want"
check "ftpget as admin" ftpget -u admin -p 'pass word' 127.0.0.1 /tmp/f.bin Program.bin
check_eq "ftp copy is whole" "$(sha256sum < /tmp/f.bin)" "$want"
check "ftpget anonymous" ftpget -u anonymous -p x 127.0.0.1 /tmp/a.bin Program.bin
check_eq "anonymous ftp copy is whole" "$(sha256sum < /tmp/a.bin)" "$want"
check "http fetch" curl -sf -o /tmp/h.bin http://127.0.0.1/Program.bin
check_eq "http copy is whole" "$(sha256sum < /tmp/h.bin)" "$want"
check_eq "http Range answers 206" "$(curl -s -o /tmp/r.bin -w '%{http_code}' -r 1000- http://127.0.0.1/Program.bin)" 206
check_eq "the range is the tail" "$(stat -c %s /tmp/r.bin)" $((700 * 1024 - 1000))
if [ -e /usr/lib/lighttpd/mod_openssl.so ]; then
    check "https fetch, certificate verified" curl -sf -o /tmp/s.bin https://127.0.0.1/Program.bin
    check_eq "https copy is whole" "$(sha256sum < /tmp/s.bin)" "$want"
else
    echo "skip https: lighttpd-mod-openssl is not installed on the build host"
fi

# A request that reaches lighttpd long after its connection (a stalled
# guest) is answered, not dropped without a reply.
late=$( (sleep 65; printf 'GET /Program.bin HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n'; sleep 5) | timeout 90 nc 127.0.0.1 80 2>/dev/null | head -c 15)
check_eq "http request read 65 s after its connection is answered" "$late" "HTTP/1.1 200 OK"
# A board clock moved by two hours: lighttpd stays the same process and answers.
lpid=$(cat /var/sim/servers/lighttpd.pid)
off=$(sim-setclock $(( $(sim-setclock) + 7200 )))
sleep 2
check "http answers after a clock move" curl -sf -o /dev/null http://127.0.0.1/Program.bin
[ -n "$off" ] && sim-setclock -r "$off" > /dev/null
sleep 2
check_eq "lighttpd not restarted by clock moves" "$(pidof lighttpd)" "$lpid"
check "lighttpd logged no restart" sh -c '! grep -q "graceful" /var/sim/servers/lighttpd.err'
# A server that crashes leaves its end and its core with the servers' logs.
if [ -e /var/sim/servers/faulthttpd.pid ]; then
    fpid=$(cat /var/sim/servers/faulthttpd.pid)
    kill -SEGV "$fpid"
    n=0; while ! grep -q "^faulthttpd pid $fpid " /var/sim/servers/exits.log 2>/dev/null && [ $n -lt 50 ]; do usleep 100000; n=$((n + 1)); done
    check_eq "a crashed server's end is recorded" "$(grep "^faulthttpd pid $fpid " /var/sim/servers/exits.log | sed 's/ at .*//')" "faulthttpd pid $fpid ended with signal 11"
    check "its core is kept" test -s "/var/sim/servers/core.faulthttpd.$fpid"
    check "the kernel log has it" sh -c "dmesg | grep -q 'sim-servers: faulthttpd pid $fpid ended with signal 11'"
fi
check_done
