# shellcheck shell=sh
# Our flashcp against Debian's on the same NAND partition and image, taken
# in turns (the order rotates each round) so all see the same machine state.
# One line per run:
#   SIZE_MIB ROUND TOOL MICROSECONDS STATUS
# An empty image (size 0) times the start-up alone. debian-v is Debian's
# flashcp with -v, which prints progress as ours always does.
# Written by prepare: rounds, sizes.
# shellcheck source=/dev/null
. /etc/flashcp-bench.conf
timed() {
    mib=$1 round=$2 tool=$3; shift 3
    # shellcheck disable=SC2046  # elapsed's two words: microseconds, status
    set -- $(elapsed "$@")
    us=$1 rc=$2
    cmp -n $((mib * 1048576)) /tmp/img /dev/mtd5 > /dev/null 2>&1 || rc="$rc-mismatch"
    echo "$mib $round $tool $us $rc"
}
one() {
    case $1 in
    ours) timed "$mib" "$round" ours update flashcp /tmp/img /dev/mtd5 ;;
    debian) timed "$mib" "$round" debian debian-flashcp /tmp/img /dev/mtd5 ;;
    debian-v) timed "$mib" "$round" debian-v debian-flashcp -v /tmp/img /dev/mtd5 ;;
    esac
}
# shellcheck disable=SC2154  # sizes and rounds: set by flashcp-bench.conf
for mib in $sizes; do
    head -c $((mib * 1048576)) /dev/urandom > /tmp/img
    round=1
    while [ "$round" -le "$rounds" ]; do
        case $((round % 3)) in
        1) order="ours debian debian-v" ;;
        2) order="debian debian-v ours" ;;
        0) order="debian-v ours debian" ;;
        esac
        for tool in $order; do one "$tool"; done
        round=$((round + 1))
    done
done | tee "$SIM_OUT/bench.txt"
