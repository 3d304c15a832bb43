# shellcheck shell=sh
# The board benchmark (bench/board_compare runs it). One line per run into
# $SIM_OUT/bench.txt:
#   check MIB ROUND TOOL MICROSECONDS STATUS MAXRSS_KIB   (sha256sum | check)
#   job MIB KIND MICROSECONDS STATUS MAXRSS_KIB            (check | local | http)
#   part MIB NAME MICROSECONDS STATUS                      (the 64 MiB job's parts alone)
#   aes ...                                                (the comparison's own lines)
#   calls MIB KIND CALL...                                 (board tool calls of the job)
# Written by prepare: sizes, rounds, aes_mib.
# shellcheck source=/dev/null
. /etc/board-bench.conf
B=/usr/lib/sim/bench
export LD_LIBRARY_PATH=$B/lib
sha=/usr/lib/sim/coreutils/sha256sum
[ -x "$sha" ] || sha=sha256sum
out=$SIM_OUT/bench.txt
: > "$out"
t() { "$B/elapsed" "$@"; }
# The package checks: CRC, digest and RSA signature with the device key,
# by the same functions the device's check runs. Timed as sha256sum is, as
# one program started by elapsed (no shell in between).
check() { "$B/fwpack" inspect "$1" -k /.pub_key; }

# shellcheck disable=SC2154  # sizes and rounds: set by board-bench.conf
for mib in $sizes; do
    p=/srv/bench/$mib/Program.bin
    check "$p" > /dev/null || { echo "the $mib MiB package does not check"; exit 1; }
    cat "$p" > /dev/null
    r=1
    while [ "$r" -le "$rounds" ]; do
        if [ $((r % 2)) = 1 ]; then order="sha256sum check"; else order="check sha256sum"; fi
        for tool in $order; do
            case $tool in
            sha256sum) echo "check $mib $r sha256sum $(t "$sha" "$p")" ;;
            check) echo "check $mib $r check $(t "$B/fwpack" inspect "$p" -k /.pub_key)" ;;
            esac
        done >> "$out"
        r=$((r + 1))
    done
done

# Whole jobs: check-only, then full updates from a local copy (decrypted in
# place, so a fresh copy each time) and over HTTP.
for mib in $sizes; do
    mkdir -p /tmp/l
    cp "/srv/bench/$mib/Program.bin" /tmp/l/Program.bin
    echo "job $mib check $(t update -local /tmp/l all -check -w)" >> "$out"
    rm -rf /tmp/l
    mkdir -p /tmp/l
    cp "/srv/bench/$mib/Program.bin" /tmp/l/Program.bin
    : > /var/sim/calls.log
    echo "job $mib local $(t update -local /tmp/l all -w)" >> "$out"
    sed "s/^/calls $mib local /" /var/sim/calls.log >> "$out"
    rm -rf /tmp/l
    : > /var/sim/calls.log
    echo "job $mib http $(t update -httpget "http://127.0.0.1/b$mib/Program.bin" all -w)" >> "$out"
    sed "s/^/calls $mib http /" /var/sim/calls.log >> "$out"
    rm -f /tmp/Program.bin
done

# The parts of the largest job, each alone: the download, the checks, the
# decryption of one sampled region of the application's size, the
# partitions' erase and the board tool's writes as the job called them.
mib=$(echo "$sizes" | awk '{print $NF}')
p=/srv/bench/$mib/Program.bin
echo "part $mib download $(t curl -s -o /tmp/dl "http://127.0.0.1/b$mib/Program.bin")" >> "$out"
rm -f /tmp/dl
echo "part $mib checks $(t "$B/fwpack" inspect "$p" -k /.pub_key)" >> "$out"
cp "$p" /tmp/w.bin
# The loop appends part lines to the file that grep reads, which never match.
# shellcheck disable=SC2094
grep "^calls $mib local nandwrite " "$out" | while read -r _ _ _ tool args; do
    dev=$(echo "$args" | awk '{for (i = 1; i <= NF; i++) if ($i ~ /^\/dev\//) print $i}')
    echo "part $mib erase-${dev#/dev/} $(t update flash_eraseall "$dev")"
    # shellcheck disable=SC2001,SC2046  # the call's arguments, one word each, with the copy's path
    echo "part $mib write-${dev#/dev/} $(t "$tool" $(echo "$args" | sed 's|[^ ]*Program.bin$|/tmp/w.bin|'))"
done >> "$out"
rm -f /tmp/w.bin
cd /tmp && mkdir -p aes && cp "$B/aes_decrypt_compare_bench" aes/ && cd aes &&
    ./aes_decrypt_compare_bench --mib "${aes_mib:-$mib}" --tool /usr/bin/update 2>&1 | sed 's/^/aes /' >> "$out"
echo "aes-status $?" >> "$out"
cat "$out"
