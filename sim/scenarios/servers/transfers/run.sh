# The device's transfer tools against the servers of the simulator: TFTP,
# FTP (anonymous and a named user), HTTP with Range and HTTPS.
. /usr/lib/sim/check.sh
dd if=/dev/urandom of=/tmp/pkg.bin bs=1024 count=700 2>/dev/null
want=$(sha256sum < /tmp/pkg.bin)
cp /tmp/pkg.bin /srv/tftp/Program.bin
cp /tmp/pkg.bin /srv/ftp/Program.bin
cp /tmp/pkg.bin /srv/www/Program.bin

cd /tmp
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
check_done
