# Our flashcp against Debian's on the same NAND partition and image, taken
# in turns so both see the same machine state. One line per run:
#   ROUND TOOL SECONDS STATUS
size=${FLASHCP_BENCH_BYTES:-$((8 * 1024 * 1024))}
head -c "$size" /dev/urandom > /tmp/img
now() { cut -d' ' -f1 /proc/uptime; }
timed() {
    round=$1 tool=$2; shift 2
    s=$(now)
    "$@" > /dev/null 2>&1
    rc=$?
    e=$(now)
    cmp -n "$size" /tmp/img /dev/mtd5 > /dev/null 2>&1 || rc="$rc-mismatch"
    awk -v r="$round" -v t="$tool" -v a="$s" -v b="$e" -v c="$rc" 'BEGIN{printf "%s %s %.2f %s\n", r, t, b - a, c}'
}
for round in 1 2 3; do
    timed $round ours update flashcp /tmp/img /dev/mtd5
    timed $round debian debian-flashcp /tmp/img /dev/mtd5
done | tee "$SIM_OUT/bench.txt"
