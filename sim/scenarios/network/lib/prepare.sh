# shellcheck shell=sh
# Host side of the field-network scenarios:
#   . "$SIM_SCENARIO/../lib/prepare.sh"; net_prepare KERNEL_BYTES PROGRAM_BYTES [retry]
# The scenario's run.sh names the case:  NET_RETRY=0|1 CASE [ARGS] (mkcase below).
# A signed, encrypted package with images of the given sizes on every
# server, the guest helper, and with "retry" the tool built with
# UPDATE_FETCH_RETRY=ON as /usr/bin/update-retry: only its `update` target,
# in build-retry beside the host build, made once and shared by the
# scenarios (the x86-64 board's tool; the setting is the same code on both).
net_prepare() {
    INSTALL_LIB=$SIM_SCENARIO/../../install/lib
    # shellcheck source=sim/scenarios/install/lib/pkg.sh
    . "$INSTALL_LIB/pkg.sh"
    make_package kernel="$1" program="$2"
    # Only HTTP and TFTP are served here, and check-only jobs read no plain
    # image: the guest's RAM holds two copies of the package, not five.
    rm -rf "$SIM_FILES/srv/ftp" "$SIM_FILES/srv/local" "$SIM_FILES/sim-plain"
    mkdir -p "$SIM_FILES/usr/lib/sim" "$SIM_FILES/usr/bin"
    cp "$SIM_SCENARIO/../lib/net.sh" "$SIM_FILES/usr/lib/sim/net.sh"
    cp "$SIM_SCENARIO/../lib/cases.sh" "$SIM_FILES/usr/lib/sim/net-cases.sh"
    [ "${3:-}" = retry ] || return 0
    src=$(cd "$SIM_SCENARIO/../../../.." && pwd)
    host=$(cd "${SIM_HOST_BUILD:-$SIM_BUILD}" && pwd)
    rb=${SIM_RETRY_BUILD:-$(dirname "$host")/build-retry}
    mkdir -p "$rb"
    (
        flock 9
        if [ ! -e "$rb/CMakeCache.txt" ]; then
            gen=""
            command -v ninja > /dev/null && gen="-G Ninja"
            # shellcheck disable=SC2086  # gen: the generator option, or nothing
            cmake -S "$src" -B "$rb" $gen -DUPDATE_FETCH_RETRY=ON -DUPDATE_TESTS=OFF > "$rb/configure.log" 2>&1 || exit 1
        fi
        cmake --build "$rb" -j "${SIM_RETRY_JOBS:-2}" --target update > "$rb/build.log" 2>&1
    ) 9> "$rb/.prepare.lock" || { echo "build of the retry tool failed: $rb/build.log" >&2; return 1; }
    grep -q 'UPDATE_FETCH_RETRY:BOOL=ON' "$rb/CMakeCache.txt" || { echo "$rb is not a retry build" >&2; return 1; }
    cp "$rb/update" "$SIM_FILES/usr/bin/update-retry"
}
