# Our flashcp against Debian's on the same NAND partition and image, taken
# in turns so both see the same machine state. One line per run:
#   SIZE_MIB ROUND TOOL SECONDS STATUS
# An empty image (size 0) times the start-up alone. debian-v is Debian's
# flashcp with -v, which prints progress as ours always does.
now() { cut -d' ' -f1 /proc/uptime; }
timed() {
    mib=$1 round=$2 tool=$3; shift 3
    s=$(now)
    "$@" > /dev/null 2>&1
    rc=$?
    e=$(now)
    cmp -n $((mib * 1048576)) /tmp/img /dev/mtd5 > /dev/null 2>&1 || rc="$rc-mismatch"
    awk -v m="$mib" -v r="$round" -v t="$tool" -v a="$s" -v b="$e" -v c="$rc" \
        'BEGIN{printf "%s %s %s %.2f %s\n", m, r, t, b - a, c}'
}
for mib in ${FLASHCP_BENCH_MIB:-0 8 32 64}; do
    head -c $((mib * 1048576)) /dev/urandom > /tmp/img
    for round in 1 2 3; do
        timed $mib $round ours update flashcp /tmp/img /dev/mtd5
        timed $mib $round debian debian-flashcp /tmp/img /dev/mtd5
        timed $mib $round debian-v debian-flashcp -v /tmp/img /dev/mtd5
    done
done | tee "$SIM_OUT/bench.txt"
