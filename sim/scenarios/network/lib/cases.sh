# shellcheck shell=sh
# The field-network cases, one function each, run by the scenarios' run.sh
# after net.sh:  NET_RETRY=0|1; . /usr/lib/sim/net.sh; . /usr/lib/sim/net-cases.sh; CASE
# NET_RETRY=1 runs the devices with the tool built with UPDATE_FETCH_RETRY=ON.
NET_TOOL=update
[ "${NET_RETRY:-0}" = 1 ] && NET_TOOL=update-retry
URL=http://127.0.0.1/Program.bin
PKG=/srv/www/Program.bin

# What a finished check-only job leaves in /tmp: the package, the status
# files and the memory copy of the tool; a failed download leaves no
# package and no download status.
tmp_ok() { check "device $1: /tmp holds $(cat "$SIM_OUT/dev-$1/tmp-files")" grep -qw Program.bin "$SIM_OUT/dev-$1/tmp-files"; }
tmp_failed() {
    check "device $1: /tmp holds neither package nor download status ($(cat "$SIM_OUT/dev-$1/tmp-files"))" \
        sh -c "! grep -qw -e Program.bin -e download_stat.log '$SIM_OUT/dev-$1/tmp-files'"
}
no_cause() { check "device $1: no cause line" not dlogged "$1" "cause:"; }
# Every cause line of device $1 matches the extended pattern $2.
causes() {
    check "device $1: cause lines: $(grep -o 'cause: .*' "/dev-$1/log/update.log" | sort | uniq -c | tr -s ' \n' '  ')" \
        sh -c "! grep -o 'cause: .*' '/dev-$1/log/update.log' | grep -Evq '$2'"
}
retried() { check "device 1: a retry line ($(grep -m1 'retry:' /dev-1/out))" dsaid 1 "retry: pass "; }
not_retried() { check "device 1: no retry line" not dsaid 1 "retry:"; }
resumed() {
    check "device 1: the stalled pass ended with 28" dsaid 1 "Http breakpoint transmission fails. err is 28/200"
    check "device 1: a resumed pass answered 206" dsaid 1 "Http breakpoint transmission fails. err is 0/206"
}

# lighttpd restarted at half the download, back after 2 s.
restart50() {
    link delay 10ms rate 4mbit
    serve_http
    at_bytes $(($(stat -c %s $PKG) / 2)) restart_http 2
    device 1 $NET_TOOL -httpget $URL all -check
    finish 1
    check "device 1: the cut pass on the console" sh -c 'grep -Eq "err is (18|56)/200" /dev-1/out'
    check "device 1: its cause in the log" sh -c 'grep -Eq "cause: curl error (18|56): " /dev-1/log/update.log'
    if [ "$NET_RETRY" = 1 ]; then
        device_checks 1 0 1
        retried
        check "device 1: the rest fetched with a range request (206)" grep -q '" 206 ' "$SIM_OUT/access.log"
        tmp_ok 1
    else
        device_checks 1 4 0
        not_retried
        check "device 1: the download failure" dsaid 1 "Fail to call curl_easy_perform, err:"
        tmp_failed 1
    fi
}

# faulthttpd stops 5000 bytes before the end and holds the connection: the
# low-speed limit ends the pass after 30 s, and a resumed pass of 5000
# bytes completes the package, which the size check now keeps.
stall_last10k() {
    link delay 10ms rate 4mbit
    serve_http
    device 1 $NET_TOOL -httpget "http://127.0.0.1:8080/hold/$(($(stat -c %s $PKG) - 5000))/Program.bin" all -check
    finish 1
    device_checks 1 0 1
    resumed
    check "device 1: not too small" not dsaid 1 "File too small"
    not_retried
    causes 1 '^cause: curl error 28: '
    tmp_ok 1
}

# 100 % loss for SECONDS at half the download, on a 10 Mbit/s link of
# 100 ms RTT. $2: the exit status the default build ends with.
outage_case() {
    secs=$1 want_default=$2
    link delay 50ms rate 10mbit
    serve_http
    at_bytes $(($(stat -c %s $PKG) / 2)) outage "$secs"
    device 1 $NET_TOOL -httpget $URL all -check
    finish 1
    if [ "$NET_RETRY" = 1 ] || [ "$want_default" = 0 ]; then
        device_checks 1 0 1
        resumed
        tmp_ok 1
    else
        device_checks 1 "$want_default" 0
        check "device 1: a connect after the outage began failed with no data" \
            sh -c 'grep -Eq "Fail to call curl_easy_perform, err:(7|28)" /dev-1/out'
        tmp_failed 1
    fi
    if [ "$NET_RETRY" = 1 ]; then
        [ "$secs" -gt 60 ] && retried
        causes 1 '^cause: curl error (7|28): '
    else
        not_retried
        causes 1 '^cause: curl error (7|28): '
    fi
}
outage60() { outage_case 60 0; }
outage120() { outage_case 120 4; }
outage480() { outage_case 480 4; }

# Ten minutes down, longer than the retry setting rides out: the download
# ends by its own failure path (exit 4, partial package removed) with the
# cause line that says why, before the watch loop's 601 s.
outage600_retry() {
    link delay 50ms rate 10mbit
    serve_http
    at_bytes $(($(stat -c %s $PKG) / 2)) outage 600
    device 1 update-retry -httpget $URL all -check
    finish 1
    device_checks 1 4 0
    retried
    check "device 1: the retry limit's cause line" dlogged 1 "s without a byte, the limit is 540 s"
    check "device 1: the download failure" dsaid 1 "Fail to call curl_easy_perform, err:28"
    tmp_failed 1
}

# A slow link (RATE) with a 40-s outage at half the download: the resumed
# pass runs below the job's best percent for longer than the watch loop's
# 601 s once a quarter of the package takes that long.
slow_outage() {
    link delay 50ms rate "${1:-200kbit}"
    serve_http
    at_bytes $(($(stat -c %s $PKG) / 2)) outage 40
    device 1 $NET_TOOL -httpget $URL all -check
    finish 1
    device_checks 1 0 1
    resumed
    tmp_ok 1
    causes 1 '^cause: curl error (7|28): '
}

# TFTP at 100 ms RTT, for longer than the watch loop's 601 s: TFTP
# publishes no percent, the growing file keeps the job alive.
tftp_rtt() {
    link delay 50ms
    serve_tftp
    device 1 $NET_TOOL -tftp 127.0.0.1 all -check
    finish 1
    device_checks 1 0 1 /srv/tftp/Program.bin
    check "device 1: longer than 601 s ($(cat "$SIM_OUT/dev-1/seconds") s)" test "$(cat "$SIM_OUT/dev-1/seconds")" -gt 601
    no_cause 1
    tmp_ok 1
}

# TFTP at 100 ms RTT with $1 % of the packets lost each way (the package's
# 8192-byte blocks travel as six fragments each). The retry build tries an
# attempt that timed out again with blocks of one frame; the default build
# keeps its command line, and its outcome is the loss's: what it survives
# is measured in docs/field-network.md. TFTP has no resume: every attempt
# starts from byte 0.
tftp_loss() {
    link delay 50ms loss "$1%"
    serve_tftp
    sample_size
    device 1 $NET_TOOL -tftp 127.0.0.1 all -check
    finish 1
    log=/dev-1/log/update.log
    echo "attempts timed out: $(grep -c '^tftp: timeout' $log)"
    if [ "$NET_RETRY" = 1 ]; then
        device_checks 1 0 1 /srv/tftp/Program.bin
        if grep -q '^tftp: timeout' $log; then
            check "device 1: the timed-out attempt tried again with one-frame blocks" \
                dsaid 1 "retry: tftp attempt 1 timed out with 8192-byte blocks; the next with 1432-byte blocks"
            check "device 1: the next command line" dlogged 1 "'127.0.0.1' -b 1432 2>>/var/log/update.log"
        fi
        tmp_ok 1
    else
        check "device 1: every attempt with 8192-byte blocks" sh -c "! grep 'loading cmd:' $log | grep -vq -- '-b 8192 '"
        not_retried
        if [ "$(cat /dev-1/rc)" = 0 ]; then
            device_checks 1 0 1 /srv/tftp/Program.bin
        else
            device_checks 1 255 0
            check "device 1: three attempts, each timed out" test "$(grep -c '^tftp: timeout' $log)" = 3
            causes 1 '^cause: tftp: timeout$'
        fi
    fi
}

# A proxy whose backend is away answers STATUS for SECONDS (with
# "Retry-After: 15"): at the start of the download ("start"), or after
# lighttpd stopped at half of it ("mid", the pass cut). The retry build
# rides the window out with its backoff and resumes with a range request;
# the default build ends at the first busy answer with exit 2 and the
# status in the cause line.
busy_window() {
    status=$1 secs=$2 where=$3
    link delay 10ms rate 4mbit
    serve_http
    if [ "$where" = start ]; then
        busy_http "$status" "$secs" 15 &
        sleep 1
    else
        at_bytes $(($(stat -c %s $PKG) / 2)) busy_http "$status" "$secs" 15
    fi
    device 1 $NET_TOOL -httpget $URL all -check
    finish 1
    if [ "$NET_RETRY" = 1 ]; then
        device_checks 1 0 1
        check "device 1: busy answers retried ($(grep -c 'answered '"$status"' (busy)' /dev-1/out))" \
            dsaid 1 "answered $status (busy)"
        check "device 1: no retry before the server's 15 s" not grep -Eq 'answered '"$status"' \(busy\).*next pass in ([0-9]|1[0-4]) s' /dev-1/out
        check "device 1: longer than the window ($(cat "$SIM_OUT/dev-1/seconds") s)" test "$(cat "$SIM_OUT/dev-1/seconds")" -ge "$secs"
        [ "$where" = mid ] && check "device 1: the rest by a range request (206)" grep -q '" 206 ' "$SIM_OUT/access.log"
        causes 1 "^cause: (curl error (18|56|7): |HTTP status $status from 127.0.0.1)"
        tmp_ok 1
    else
        device_checks 1 2 0
        check "device 1: the status on the console" dsaid 1 "Http status $status, no package on website."
        check "device 1: the status and host in the cause line" dlogged 1 "cause: HTTP status $status from 127.0.0.1"
        not_retried
        tmp_failed 1
    fi
}

# Six devices behind one 4 Mbit/s uplink of 40 ms RTT, started together.
fleet6() {
    link delay 20ms rate 4mbit
    serve_http
    for i in 1 2 3 4 5 6; do device $i $NET_TOOL -httpget $URL all -check; done
    finish 6
    for i in 1 2 3 4 5 6; do
        device_checks $i 0 1
        no_cause $i
        tmp_ok $i
    done
    check_eq "six whole downloads in the access log" "$(grep -c '"GET /Program.bin HTTP/1.1" 200 ' "$SIM_OUT/access.log")" 6
}
