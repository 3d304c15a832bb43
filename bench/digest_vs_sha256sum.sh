#!/bin/sh
# Whole-file package checks against sha256sum, side by side in one run:
# for packages of 1 to 256 MiB, the time of `sha256sum` alone and of
# `fwpack inspect -k` (CRC from offset 4096, the chunked digest, the ordered
# digest and the RSA checks: the same code as the device's check), best of 5
# runs each, with the page cache warm; and the peak memory of the check by
# /usr/bin/time -v. With BEFORE_BUILD_DIR, the fwpack of that build (an
# older tree) is timed on the same packages in the same rounds.
# Then the peak memory and time of whole check-only jobs of the built tool
# (update -local /pkg all -check -loop) inside the test sandbox, on the same
# packages with the public key installed as the device key.
#   bench/digest_vs_sha256sum.sh [BUILD_DIR [BEFORE_BUILD_DIR]]   (default: build)
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
fwpack=$build/tools/fwpack/fwpack
[ -x "$fwpack" ] || { echo "build fwpack first: $fwpack" >&2; exit 1; }
before=""
if [ -n "${2:-}" ]; then
    before=$(cd "$2" && pwd)/tools/fwpack/fwpack
    [ -x "$before" ] || { echo "no fwpack in the build before: $before" >&2; exit 1; }
fi
work=$build/bench/pkgcheck-work
rm -rf "$work"
mkdir -p "$work"
cd "$work"
"$fwpack" keygen priv.pem pub_key >/dev/null

now_ns() { date +%s%N; }
# Best wall time in seconds of 5 runs of the command.
best_of_5() {
    best=""
    for _ in 1 2 3 4 5; do
        t0=$(now_ns)
        "$@" >/dev/null
        t1=$(now_ns)
        t=$((t1 - t0))
        if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
    done
    echo "$best" | awk '{printf "%.3f", $1 / 1e9}'
}

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "date:    $(date -u '+%Y-%m-%d %H:%M UTC')"
if [ -n "$before" ]; then
    printf '%8s %12s %10s %17s %10s %17s %12s\n' "MiB" "sha256sum s" "before s" "before/sha256sum" "now s" \
        "now/sha256sum" "peak RSS KiB"
else
    printf '%8s %12s %14s %16s %12s\n' "MiB" "sha256sum s" "crc+digest s" "check/sha256sum" "peak RSS KiB"
fi
jobs=""
for mib in 1 16 64 128 256; do
    python3 -c "import random,sys; random.seed($mib); sys.stdout.buffer.write(random.randbytes($mib * 1048576 - 8192))" > program.img
    cat > pkg.manifest <<MAN
inner_version = BENCH
pub_version = B2129P31
field4 = bench
encrypt = NON
board = BENCH-BOARD
board = Unknown
sign_key = priv.pem
image 4 = program.img
MAN
    "$fwpack" build pkg.manifest Program.bin >/dev/null
    "$fwpack" inspect Program.bin -k pub_key >/dev/null || { echo "check failed on $mib MiB" >&2; exit 1; }
    sha256sum Program.bin >/dev/null
    s=$(best_of_5 sha256sum Program.bin)
    [ -n "$before" ] && b=$(best_of_5 "$before" inspect Program.bin -k pub_key)
    c=$(best_of_5 "$fwpack" inspect Program.bin -k pub_key)
    rss=$(/usr/bin/time -v "$fwpack" inspect Program.bin -k pub_key 2>&1 >/dev/null | awk -F: '/Maximum resident/{gsub(/ /,"",$2); print $2}')
    if [ -n "$before" ]; then
        printf '%8s %12s %10s %17s %10s %17s %12s\n' "$mib" "$s" "$b" "$(echo "$s $b" | awk '{printf "%.2f", $2 / $1}')" \
            "$c" "$(echo "$s $c" | awk '{printf "%.2f", $2 / $1}')" "$rss"
    else
        printf '%8s %12s %14s %16s %12s\n' "$mib" "$s" "$c" "$(echo "$s $c" | awk '{printf "%.2f", $2 / $1}')" "$rss"
    fi
    # The sandbox run copies the package in; keep one per size for it.
    mkdir -p "pkg$mib"
    mv Program.bin "pkg$mib/Program.bin"
    jobs="$jobs $mib"
done

root=$build/sandbox-root
if [ -f "$root/.stamp" ]; then
    echo
    echo "check-only job in the sandbox (whole process tree, /usr/bin/time -v):"
    printf 'PUB:B2129P30\nINN:BENCH0\n' > version
    mkdir -p out
    cat > out/job.sh <<'JOB'
/usr/bin/time -v update -local /pkg all -check -loop > /out/stdout 2> /out/time
echo "status $?"
awk -F': ' '/Maximum resident/{print "rss " $2} /Elapsed/{print "wall " $2}' /out/time
JOB
    printf '%8s %8s %10s %12s\n' "MiB" "status" "wall" "peak RSS KiB"
    for mib in $jobs; do
        res=$("$top/tests/sandbox/run" -t 300 -o "$work/out" -b "$work/pkg$mib:/pkg" -b "$work/pub_key:/.pub_key" \
            -b "$work/version:/program/.version" -b /usr/bin/time:/usr/bin/time "$root" -- /bin/sh /out/job.sh 2>/dev/null)
        printf '%8s %8s %10s %12s\n' "$mib" "$(echo "$res" | awk '/^status/{print $2}')" \
            "$(echo "$res" | awk '/^wall/{print $2 $3}')" "$(echo "$res" | awk '/^rss/{print $2}')"
    done
fi
rm -rf "$work"
