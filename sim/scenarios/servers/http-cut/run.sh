# shellcheck shell=sh
# An HTTP transfer cut by the server after 1 MiB is seen as cut by the
# client; a resumed request with Range fetches the rest.
# shellcheck source=sim/guest/check.sh
. /usr/lib/sim/check.sh
if [ ! -x /usr/bin/faulthttpd ]; then
    echo "FAIL faulthttpd is not built (target faulthttpd, build/tests/servers/faulthttpd)"
    exit 1
fi
dd if=/dev/urandom of=/srv/www/pkg.bin bs=1024 count=3072 2>/dev/null
want=$(sha256sum < /srv/www/pkg.bin)
url=http://127.0.0.1:8080/cut/1048576/pkg.bin

curl -s -o /tmp/got.bin "$url"
check_eq "curl reports a partial transfer (18)" $? 18
check_eq "curl got exactly 1 MiB" "$(stat -c %s /tmp/got.bin)" 1048576
curl -s -C - -o /tmp/got.bin "$url"
check_eq "curl resumes with Range" $? 0
check_eq "the resumed file is whole" "$(sha256sum < /tmp/got.bin)" "$want"
check "the server saw the resume at 1 MiB" grep -q "GET /cut/1048576/pkg.bin 1048576" /var/sim/servers/faulthttpd.requests

rm -f /tmp/wget.bin
wget -q -O /tmp/wget.bin "$url" 2>/dev/null
rc=$?
check "busybox wget fails on the cut" [ $rc != 0 ]
check_eq "busybox wget got 1 MiB" "$(stat -c %s /tmp/wget.bin)" 1048576
check_done
