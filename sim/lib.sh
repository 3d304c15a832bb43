# shellcheck shell=sh
# Shared settings of the simulator scripts (sourced, POSIX sh).
# SIM_TOP: repository top; SIM_KVER: kernel release used for the guest.
SIM_TOP=$(cd "$(dirname "$0")/.." && pwd)
SIM_DIR=$SIM_TOP/sim

sim_die() { echo "sim: $*" >&2; exit 1; }

# Picks the newest Debian kernel that has its image, modules and (when
# asked) headers installed; SIM_KVER overrides.
sim_kernel() {
    need_headers=${1:-}
    if [ -n "${SIM_KVER:-}" ]; then
        kver=$SIM_KVER
    else
        kver=""
        for img in $(printf '%s\n' /boot/vmlinuz-* | sort -V -r); do
            v=${img#/boot/vmlinuz-}
            [ -d "/lib/modules/$v/kernel" ] || continue
            [ -z "$need_headers" ] || [ -e "/lib/modules/$v/build/Makefile" ] || continue
            kver=$v
            break
        done
    fi
    [ -n "$kver" ] || sim_die "no usable kernel in /boot: apt-get install linux-image-amd64${need_headers:+ linux-headers-amd64}"
    [ -e "/boot/vmlinuz-$kver" ] || sim_die "/boot/vmlinuz-$kver missing: apt-get install linux-image-amd64"
    [ -r "/boot/vmlinuz-$kver" ] || sim_die "/boot/vmlinuz-$kver is not readable: run as root"
    [ -d "/lib/modules/$kver/kernel" ] || sim_die "/lib/modules/$kver missing: apt-get install linux-image-amd64"
    if [ -n "$need_headers" ] && [ ! -e "/lib/modules/$kver/build/Makefile" ]; then
        sim_die "kernel headers for $kver missing: apt-get install linux-headers-amd64"
    fi
    SIM_KVER=$kver
    SIM_KERNEL=/boot/vmlinuz-$kver
}

# Fails with the Debian package to install when a host program is missing.
sim_need() {
    command -v "$1" >/dev/null 2>&1 || [ -x "$1" ] || sim_die "$1 missing: apt-get install $2"
}

# Cache directory of the built pieces (module, image) for build dir $1.
sim_cache() { echo "$1/sim"; }

# Architecture of the board that runs build $1's tool: armhf for an ARM
# build, x86_64 otherwise (SIM_ARCH overrides).
sim_arch_of() {
    if [ -n "${SIM_ARCH:-}" ]; then echo "$SIM_ARCH"; return; fi
    if [ -e "$1/update" ] && readelf -h "$1/update" 2>/dev/null | grep -q 'Machine:.*ARM'; then
        echo armhf
    else
        echo x86_64
    fi
}

# Selects the board of architecture $1 for build dir $2 and sets:
#   SIM_KVER, SIM_KERNEL   kernel release and image
#   SIM_ROOTFS             where the guest's programs come from ("" = host)
#   SIM_MODDIR             the kernel's modules directory
#   SIM_KHEADERS, SIM_KMAKE  headers to build modules against, make settings
#   SIM_CC                 C compiler for the guest's own small programs
#   SIM_LIBDIR             multiarch library directory of the guest
# shellcheck disable=SC2034  # the settings are for the scripts that source this file
sim_board() {
    case $1 in
    x86_64)
        sim_kernel "${3:-}"
        SIM_ROOTFS="" SIM_MODDIR=/lib/modules/$SIM_KVER SIM_KHEADERS=/lib/modules/$SIM_KVER/build
        SIM_KMAKE="" SIM_CC=cc SIM_LIBDIR=x86_64-linux-gnu ;;
    armhf)
        a=$(sim_cache "$2")/armhf
        "$SIM_DIR/fetch-armhf" "$a"
        SIM_KVER=$(cat "$a/kver") SIM_ROOTFS=$a/root
        SIM_KERNEL=$SIM_ROOTFS/boot/vmlinuz-$SIM_KVER SIM_MODDIR=$SIM_ROOTFS/lib/modules/$SIM_KVER
        SIM_KHEADERS=$SIM_ROOTFS/usr/src/linux-headers-$SIM_KVER
        SIM_KMAKE="DEB_BUILD_ARCH=amd64 DEB_HOST_ARCH=armhf DEB_HOST_GNU_TYPE=arm-linux-gnueabihf"
        SIM_CC=arm-linux-gnueabihf-gcc SIM_LIBDIR=arm-linux-gnueabihf
        sim_need arm-linux-gnueabihf-gcc-12 gcc-12-arm-linux-gnueabihf ;;
    *) sim_die "unknown board architecture $1 (x86_64 or armhf)" ;;
    esac
    SIM_ARCH=$1
}

# sim_newer FILE REF: FILE was modified after REF, both existing (the -nt
# of test, which POSIX sh does not have).
sim_newer() { [ -n "$(find "$1" -prune -newer "$2" 2>/dev/null)" ]; }

# Prints the comment block at the top of script $1 (from its second line to
# the first line that is not a comment), without the "# ": its usage.
sim_usage_comment() {
    awk 'NR == 1 {next} !/^#/ {exit} {sub(/^# ?/, ""); print}' "$1"
}

# A perl statement that takes terminal control sequences out of $_: escape
# sequences (CSI, OSC, charset and single-character ones such as ESC c, the
# reset) and control characters other than tab, line feed, carriage return
# and backspace. The console shown to the user passes through it; the
# console log keeps every byte.
SIM_TTY_CLEAN='s/\e\[[0-?]*[ -\/]*[@-~]//g; s/\e\][^\a\e]*(?:\a|\e\\)//g; s/\e[ -\/]*[0-~]//g; s/[\x00-\x07\x0b\x0c\x0e-\x1f\x7f]//g;'
# The same as a filter: standard input to standard output.
sim_tty_clean() { perl -pe "$SIM_TTY_CLEAN"; }

# ---- scenario settings. A scenario's scenario.conf is a shell fragment of
# SIM_* assignments; this is its only reader (sim/run, sim/CMakeLists.txt
# through "sim/run --table", scripts/test).
# sim_scenario_conf DIR: sets every setting to its default, then sources
# DIR/scenario.conf. Call it in a subshell.
# shellcheck disable=SC2034  # the settings are read by the caller
sim_scenario_conf() {
    SIM_TIMEOUT=120 SIM_FLASH=nand SIM_BADBLOCKS="" SIM_SERVICES="daemon core postgres jffs2_gcd_mtd0"
    SIM_COLLECT="" SIM_DUMP="" SIM_HASH="" SIM_CMDLINE="" SIM_EXPECT="exit 0" SIM_MTDBLOCK=0
    SIM_NOR_KIB=131072 SIM_BOARDS="x86_64 armhf" SIM_BOARDS_WHY=""
    SIM_EMMC=none SIM_UBI=0 SIM_NANDSIM_OPTS="" SIM_PROFILE="" SIM_ICOUNT=1
    SIM_TIER=proof SIM_TIER_WHY="" SIM_PROOF_BOARD=armhf SIM_PROOF_WHY="" SIM_COST=10
    # shellcheck disable=SC1091  # a scenario's settings, by its folder
    if [ -f "$1/scenario.conf" ]; then . "$1/scenario.conf"; fi
}
# sim_scenario_tier BOARD: the tier (proof or deep) in which the scenario
# whose settings are loaded runs on BOARD. The proof tier runs each scenario
# once, on its SIM_PROOF_BOARD; the deep tier on the other board, and on
# both boards a scenario with SIM_TIER=deep.
sim_scenario_tier() {
    if [ "$SIM_TIER" != deep ] && [ "$SIM_PROOF_BOARD" = "$1" ]; then echo proof; else echo deep; fi
}
# sim_scenario_table DIR...: one line per scenario with what the test
# runners choose by: "DIR|PROFILE|ICOUNT|COST|PROOF_BOARD|TIER_X86_64|TIER_ARMHF".
sim_scenario_table() {
    for d in "$@"; do
        (
            sim_scenario_conf "$d"
            echo "$d|$SIM_PROFILE|$SIM_ICOUNT|$SIM_COST|$SIM_PROOF_BOARD|$(sim_scenario_tier x86_64)|$(sim_scenario_tier armhf)"
        ) || sim_die "$d/scenario.conf cannot be read"
    done
}

# ---- host memory for VMs.
# sim_vm_mib BOARD: the host memory in MiB one VM of BOARD takes at most:
# its RAM (sim/run: 1024 MiB x86-64, 512 MiB armhf) and qemu's own, mostly
# TCG's translation cache (resident sizes seen: qemu-system-arm 1.2 GB,
# qemu-system-x86_64 1.5 GB).
sim_vm_mib() {
    case $1 in
    x86_64) echo 2048 ;;
    *) echo 1536 ;;
    esac
}
# sim_mem_available_mib: the memory new work may take, in MiB: MemAvailable
# of /proc/meminfo (SIM_MEMINFO names another file of that format), or what
# the memory limit of this process's cgroup leaves, if that is less (v2
# memory.max, v1 memory.limit_in_bytes; the inactive file cache counted
# as free, as MemAvailable counts it; SIM_CGROUP_DIR names the cgroup's
# folder).
sim_mem_available_mib() {
    avail=$(awk '/^MemAvailable:/ {print int($2 / 1024)}' "${SIM_MEMINFO:-/proc/meminfo}" 2>/dev/null)
    [ -n "$avail" ] || avail=$(awk '/^MemFree:/ {print int($2 / 1024)}' "${SIM_MEMINFO:-/proc/meminfo}" 2>/dev/null)
    cgdir=${SIM_CGROUP_DIR:-} limit="" used=""
    if [ -z "$cgdir" ]; then
        v1=$(sed -n 's/^[0-9]*:memory://p' /proc/self/cgroup 2>/dev/null)
        if [ -n "$v1" ]; then cgdir=/sys/fs/cgroup/memory$v1
        else cgdir=/sys/fs/cgroup$(sed -n 's/^0:://p' /proc/self/cgroup 2>/dev/null); fi
    fi
    if [ -r "$cgdir/memory.max" ]; then
        limit=$(cat "$cgdir/memory.max") used=$(cat "$cgdir/memory.current" 2>/dev/null || echo 0)
        inactive=$(awk '$1 == "inactive_file" {print $2}' "$cgdir/memory.stat" 2>/dev/null)
    elif [ -r "$cgdir/memory.limit_in_bytes" ]; then
        limit=$(cat "$cgdir/memory.limit_in_bytes") used=$(cat "$cgdir/memory.usage_in_bytes" 2>/dev/null || echo 0)
        inactive=$(awk '$1 == "total_inactive_file" {print $2}' "$cgdir/memory.stat" 2>/dev/null)
    fi
    # "max", or v1's page-rounded 2^63 - 1: no limit.
    case $limit in
    ''|max|*[!0-9]*) ;;
    *)
        if [ ${#limit} -lt 19 ]; then
            left=$(( (limit - used + ${inactive:-0}) / 1048576 ))
            [ -n "$avail" ] && [ "$avail" -le "$left" ] || avail=$left
        fi ;;
    esac
    echo "${avail:-0}"
}
# sim_vm_slots CORES BOARD...: how many VMs of the BOARDs may run at once:
# one per core, no more than the available memory holds, less 1 GiB kept
# for the host, each VM counted at the size of the largest BOARD; at least
# one. Sets SIM_VM_SLOTS and SIM_VM_SLOTS_WHY (empty when the cores decide).
# shellcheck disable=SC2034  # read by the caller
sim_vm_slots() {
    cores=$1; shift
    size=0
    for b in "$@"; do
        s=$(sim_vm_mib "$b")
        [ "$s" -le "$size" ] || size=$s
    done
    avail=$(sim_mem_available_mib)
    fit=$(( (avail - 1024) / size ))
    [ "$fit" -ge 1 ] || fit=1
    SIM_VM_SLOTS=$cores SIM_VM_SLOTS_WHY=""
    if [ "$fit" -lt "$cores" ]; then
        SIM_VM_SLOTS=$fit
        SIM_VM_SLOTS_WHY="capped by memory: $avail MiB available holds $fit VM(s) of $size MiB and 1024 MiB for the host, not one per core ($cores)"
    fi
}
