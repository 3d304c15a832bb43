# shellcheck shell=sh
# Host side of the power-cut campaign:  POWER_LIB=<this folder>; . "$POWER_LIB/pkg.sh"; power_prepare
# Builds a small signed, encrypted profile-9 package (boot loader 128 KiB,
# kernel 256 KiB, application 512 KiB, the built tool as the package's tool)
# and the flash contents of the board before the job, into the guest files:
#   /srv/www/Program.bin, /.pub_key, /program/.version (a device line whose
#   boot environment the job refreshes),
#   /sim-power/{old,new}/{u-boot.bin,uImage,program.img}  the images,
#   /sim-power/env-before.bin, bak-before.bin  the two environment copies
#     (512 KiB; the environment valid over 512 KiB, the backup over 128 KiB,
#     each with data of its own),
#   /sim-power/env-ok/*  every block a copy may hold and still count as the
#     environment from before: the data of either copy under a CRC over
#     128 KiB or 512 KiB (files "SIZE-NAME"),
#   /sim-power/stale-env.bin, stale-bak.bin  two copies valid over neither
#     size (data of their own), with env-ok-stale/* as env-ok/* for them,
#   /sim-power/erased-valid/*  an erased block under a valid CRC over each
#     size (what no copy may ever hold),
#   /sim-power/record-before  the update record before the job (3 records),
#   /sim-power/all, part  SIM_POWER_ALL and SIM_POWER_PART,
#   /usr/lib/sim/power.sh  the guest side, and power-emmc.sh (the eMMC
#   board's hooks).
# POWER_UBOOT_BYTES, POWER_KERNEL_BYTES, POWER_PROGRAM_BYTES set other image
# sizes; POWER_FLASH=nor gives the images the flash offsets of a NOR board.
power_prepare() {
    fwpack=${SIM_HOST_BUILD:-$SIM_BUILD}/tools/fwpack/fwpack
    [ -x "$fwpack" ] || { echo "fwpack (the package producer) is not built"; exit 77; }
    work=$SIM_FILES.work
    rm -rf "$work"
    p=$SIM_FILES/sim-power
    mkdir -p "$work" "$p/old" "$p/new" "$p/env-ok" "$SIM_FILES/srv/www" "$SIM_FILES/usr/lib/sim" \
        "$SIM_FILES/program" "$SIM_FILES/var/runtime/log"
    for v in old new; do
        head -c "${POWER_UBOOT_BYTES:-131072}" /dev/urandom > "$p/$v/u-boot.bin"
        "$SIM_DIR/mkuimage" "${POWER_KERNEL_BYTES:-262144}" "$p/$v/uImage"
        head -c "${POWER_PROGRAM_BYTES:-524288}" /dev/urandom > "$p/$v/program.img"
    done
    cp "$p/new/u-boot.bin" "$p/new/uImage" "$p/new/program.img" "$work/"
    cp "$SIM_BUILD/update" "$work/update"
    "$fwpack" keygen "$work/key.pem" "$work/pub_key" > /dev/null
    # A NOR board's installer programs the whole chip at each image's flash
    # offset (layout 17); NAND boards write the partitions from their start.
    uboot_at="" kernel_at="" program_at=""
    [ "${POWER_FLASH:-nand}" = nor ] && uboot_at=" flash=0x140000" kernel_at=" flash=0x16C0000" program_at=" flash=0x2380000"
    cat > "$work/manifest" <<M
inner_version = SIMNVR410N9Y002
field1 = sim
pub_version = B2122P15
field4 = N9
encrypt = ECI
board = NVR-SIM-N9
sign_key = key.pem
entries = 11
image 0 = u-boot.bin$uboot_at
image 3 = uImage$kernel_at
image 4 = program.img$program_at
image 8 = update
M
    "$fwpack" build "$work/manifest" "$work/Program.bin" > "$work/build.log" || { cat "$work/build.log" >&2; return 1; }
    cp "$work/Program.bin" "$SIM_FILES/srv/www/Program.bin"
    cp "$work/pub_key" "$SIM_FILES/.pub_key"
    printf 'PUB:B2120P10\nNEW:B2120P10\nINN:KQDXS410U036Y12\nBUILD:2026-11-02 10:20:30\n' > "$SIM_FILES/program/.version"
    python3 - "$p" <<'PY'
import os, sys, zlib
p = sys.argv[1]
def block(seed, valid):
    data = bytearray(os.urandom(0x80000))
    text = ("DEVICE_SERIAL_NUMBER=SIM%012d\0bootargs=console=ttyS0\0" % seed).encode()
    data[4:4 + len(text)] = text
    data[0:4] = zlib.crc32(bytes(data[4:valid])).to_bytes(4, "little")
    return bytes(data)
def ok_blocks(d, blocks):
    os.makedirs(os.path.join(p, d), exist_ok=True)
    for name, b in blocks:
        for size in (0x20000, 0x80000):
            out = zlib.crc32(b[4:size]).to_bytes(4, "little") + b[4:size]
            open(os.path.join(p, d, "%d-%s" % (size, name)), "wb").write(out)
env, bak = block(1, 0x80000), block(2, 0x20000)
open(os.path.join(p, "env-before.bin"), "wb").write(env)
open(os.path.join(p, "bak-before.bin"), "wb").write(bak)
ok_blocks("env-ok", (("env", env), ("bak", bak)))
# Stale: the CRC of no bytes (0) stands in front of each copy.
senv, sbak = block(3, 4), block(4, 4)
for size in (0x20000, 0x80000):
    assert zlib.crc32(senv[4:size]) != 0 and zlib.crc32(sbak[4:size]) != 0
open(os.path.join(p, "stale-env.bin"), "wb").write(senv)
open(os.path.join(p, "stale-bak.bin"), "wb").write(sbak)
ok_blocks("env-ok-stale", (("env", senv), ("bak", sbak)))
ok_blocks("erased-valid", (("ff", b"\xff" * 0x80000),))
PY
    for i in 1 2 3; do
        printf 'Previous Verion: KQDXS410U036Y0%d\nUpgraded Verion: KQDXS410U036Y1%d\nSun Dec 20 21:00:0%d UTC 2026\n' "$i" "$i" "$i"
    done > "$p/record-before"
    echo "${SIM_POWER_ALL:-0}" > "$p/all"
    # SIM_POWER_PART=I/N: this run takes every N-th cut point from the I-th
    # (a long campaign split over runs side by side).
    echo "${SIM_POWER_PART:-}" > "$p/part"
    cp "$POWER_LIB/guest.sh" "$SIM_FILES/usr/lib/sim/power.sh"
    cp "$POWER_LIB/emmc.sh" "$SIM_FILES/usr/lib/sim/power-emmc.sh"
    rm -rf "$work"
}
