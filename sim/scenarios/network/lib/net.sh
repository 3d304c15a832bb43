# shellcheck shell=sh
# Guest side of the field-network scenarios:  . /usr/lib/sim/net.sh
# The scenario's shell moves into a network namespace of its own, whose
# loopback is the shaped link: netem on lo (MTU 1500) delays, drops and
# rate-limits every packet between the devices and the servers, all on
# 127.0.0.1. Each device is a job in mount and PID namespaces of its own
# (its own /tmp and /var/log, kept in /dev-N/ for the checks), so several
# devices share the one link as devices behind one uplink do.
#   link SPEC              netem's settings of the link ("delay 50ms rate 2mbit")
#   outage SECONDS         100 % loss for that long, then the link as it was
#   at_bytes N CMD...      in the background: CMD once device 1's package reaches N bytes
#   serve_http             lighttpd on 127.0.0.1:80 (access log /out/access.log), faulthttpd on 8080
#   restart_http SECONDS   lighttpd stopped, started again after SECONDS
#   busy_http STATUS SECONDS RETRY_AFTER  lighttpd stopped, faulthttpd answering
#                          every request with STATUS (and Retry-After) on :80 for
#                          SECONDS, then lighttpd again
#   serve_tftp             tftpd on 127.0.0.1:69
#   sample_size            in the background: device 1's package size once a
#                          second into $SIM_OUT/size.log ("UPTIME BYTES")
#   device N TOOL ARGS...  one device's job (TOOL: update or update-retry), in
#                          the background; its exit status in /dev-N/rc, output
#                          in /dev-N/out
#   finish N               waits for the devices 1..N, copies what they left to $SIM_OUT
#   device_checks N RC WHOLE  exit status RC; WHOLE 1: the package in the
#                          device's /tmp equals the server's, 0: no package left
if [ -z "${NET_INSIDE:-}" ]; then
    NET_INSIDE=1 exec unshare -n sh "$SIM_IN/run.sh"
fi
# shellcheck source=sim/guest/check.sh
. /usr/lib/sim/check.sh
# iproute2's, with netem: the shell's own tc applet would come first.
NET_TC=/sbin/tc
ip link set lo mtu 1500 up
NET_SPEC=""
# A router's queue of 1000 packets (netem's own default): a queue without
# bound would hold minutes of a slow link's data and deliver it through an
# outage.
NET_LIMIT=1000
link() {
    NET_SPEC="$*"
    # shellcheck disable=SC2086  # NET_SPEC: netem's parameters, one word each
    "$NET_TC" qdisc replace dev lo root netem limit "$NET_LIMIT" $NET_SPEC
    echo "link: $NET_SPEC" >> "$SIM_OUT/net.log"
}
# The link goes down: what is queued on it is lost, as on a real link
# (the qdisc is made anew; a change would keep its queue).
outage() {
    read -r t0 _ < /proc/uptime
    "$NET_TC" qdisc del dev lo root
    # shellcheck disable=SC2086  # NET_SPEC: netem's parameters, one word each
    "$NET_TC" qdisc add dev lo root netem limit "$NET_LIMIT" $NET_SPEC loss 100%
    echo "outage $1 s from ${t0}s" >> "$SIM_OUT/net.log"
    sleep "$1"
    "$NET_TC" qdisc del dev lo root
    # shellcheck disable=SC2086  # NET_SPEC: netem's parameters, one word each
    "$NET_TC" qdisc add dev lo root netem limit "$NET_LIMIT" $NET_SPEC
}
at_bytes() {
    n=$1
    shift
    (
        while [ "$(stat -c %s /dev-1/tmp/Program.bin 2>/dev/null || echo 0)" -lt "$n" ]; do
            [ -e /dev-1/rc ] && exit 0
            sleep 0.2
        done
        "$@"
    ) &
}
http_conf() {
    cat > /etc/sim/net-lighttpd.conf <<CONF
server.document-root = "/srv/www"
server.bind = "127.0.0.1"
server.port = 80
server.errorlog = "$SIM_OUT/lighttpd.err"
server.modules = ( "mod_accesslog" )
accesslog.filename = "$SIM_OUT/access.log"
accesslog.format = "%h %t \"%r\" %>s %b"
mimetype.assign = ( "" => "application/octet-stream" )
server.max-read-idle = 3600
server.feature-flags = ( "server.clock-jump-restart" => 0 )
CONF
}
start_lighttpd() {
    lighttpd -D -f /etc/sim/net-lighttpd.conf &
    NET_HTTPD=$!
    echo "$NET_HTTPD" > /.net-httpd.pid
    # Listening on 127.0.0.1:80 (0100007F:0050, state 0A).
    for _ in $(seq 100); do grep -q ' 0100007F:0050 00000000:0000 0A' /proc/net/tcp && return 0; sleep 0.1; done
    return 1
}
serve_http() {
    http_conf
    start_lighttpd || echo "lighttpd did not start"
    faulthttpd -p 8080 -d /srv/www -l "$SIM_OUT/faulthttpd.log" &
}
restart_http() {
    read -r t0 _ < /proc/uptime
    kill "$(cat /.net-httpd.pid)"
    sleep 0.5
    echo "lighttpd stopped at ${t0}s for $1 s" >> "$SIM_OUT/net.log"
    sleep "$1"
    start_lighttpd
}
busy_http() {
    read -r t0 _ < /proc/uptime
    kill "$(cat /.net-httpd.pid)"
    sleep 0.5
    faulthttpd -p 80 -d /srv/www -b "$1" -a "$3" -l "$SIM_OUT/busy.log" &
    busy=$!
    echo "lighttpd stopped at ${t0}s, $1 for $2 s (Retry-After: $3)" >> "$SIM_OUT/net.log"
    sleep "$2"
    kill "$busy"
    sleep 0.5
    start_lighttpd
}
sample_size() {
    (
        while [ ! -e /dev-1/rc ]; do
            read -r t _ < /proc/uptime
            echo "$t $(stat -c %s /dev-1/tmp/Program.bin 2>/dev/null || echo 0)" >> "$SIM_OUT/size.log"
            sleep 1
        done
    ) &
}
serve_tftp() {
    in.tftpd -4 -L -s /srv/tftp &
    sleep 0.3
}
device() {
    n=$1
    shift
    d=/dev-$n
    rm -rf "$d"
    mkdir -p "$d/tmp" "$d/log"
    read -r t0 _ < /proc/uptime
    echo "$t0" > "$d/start"
    tool=$1
    shift
    # shellcheck disable=SC2016  # the script of the inner sh
    unshare -m -p -f --mount-proc sh -c '
        d=$1; tool=$2; shift 2
        mount --bind "$d/tmp" /tmp && mount --bind "$d/log" /var/log || exit 125
        "$tool" "$@" < /dev/null > "$d/out" 2>&1
        echo $? > "$d/rc.new"
        read -r t1 _ < /proc/uptime; echo "$t1" > "$d/end"
        mv "$d/rc.new" "$d/rc"' sh "$d" "$tool" "$@" &
}
finish() {
    i=1
    while [ "$i" -le "$1" ]; do
        while [ ! -e "/dev-$i/rc" ]; do sleep 1; done
        mkdir -p "$SIM_OUT/dev-$i"
        cp "/dev-$i/out" "/dev-$i/rc" "$SIM_OUT/dev-$i/"
        cp "/dev-$i/log/update.log" "$SIM_OUT/dev-$i/" 2>/dev/null
        # shellcheck disable=SC2012  # the names the tool left, as one line to compare
        (cd "/dev-$i/tmp" && ls | tr '\n' ' ') > "$SIM_OUT/dev-$i/tmp-files"
        awk -v a="$(cat /dev-$i/start)" -v b="$(cat /dev-$i/end)" 'BEGIN{printf "%.0f\n", b-a}' > "$SIM_OUT/dev-$i/seconds"
        echo "device $i: exit $(cat /dev-$i/rc) after $(cat "$SIM_OUT/dev-$i/seconds") s; /tmp: $(cat "$SIM_OUT/dev-$i/tmp-files")"
        i=$((i + 1))
    done
    # lighttpd writes its access log when it stops.
    [ -e /.net-httpd.pid ] && kill "$(cat /.net-httpd.pid)" 2>/dev/null
    rm -f /.net-httpd.pid
    sleep 1
}
dlogged() { grep -qF -- "$2" "/dev-$1/log/update.log"; }
dsaid() { grep -qF -- "$2" "/dev-$1/out"; }
not() { ! "$@"; }
tmp_is() { [ "$(cat "$SIM_OUT/dev-$1/tmp-files")" = "$2" ]; }
device_checks() {
    n=$1 want=$2 whole=$3 src=${4:-/srv/www/Program.bin}
    check_eq "device $n: exit status" "$(cat "/dev-$n/rc")" "$want"
    if [ "$whole" = 1 ]; then
        check "device $n: package read back equal to the server's" cmp -s "/dev-$n/tmp/Program.bin" "$src"
    else
        check "device $n: no package left in /tmp" not test -e "/dev-$n/tmp/Program.bin"
    fi
    check "device $n: no -10" not dsaid "$n" "err:-10"
}
