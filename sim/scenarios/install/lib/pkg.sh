# shellcheck shell=sh
# Host side of the install scenarios: builds a profile-9 package with fwpack
# into the scenario's guest files.
#   INSTALL_LIB=<this folder>; . "$INSTALL_LIB/pkg.sh"; make_package [OPTION...]
# Options: notool (no update tool in the package), plain (not encrypted),
# custom=ZIP (customisation archive), wrongkey (signed with another key
# than the device's), truncate=BYTES (cut the end off), pub=VERSION,
# board=NAME (the package's board list; default the simulator's board),
# unsigned (signature field left empty), tool=FILE (the package's tool in
# place of the built one), small (images of a few KiB, for jobs that fail
# before writing), kernel=BYTES, program=BYTES (image sizes, default
# 2097152 and 6291556), dest=NAME (see below), erased (1.5 MiB of zeros in
# the application image: chunk-aligned equal runs, in a plain package),
# forged (erased, then forged by sim/forge with fwpack's view of it in
# /sim-forge/inspect.txt and the forger's line in /sim-forge/forge.txt).
# Leaves the plain images in /sim-plain/ and the device key in /.pub_key,
# the package in /srv/tftp, /srv/ftp, /srv/www and /srv/local; with
# dest=NAME the package in /srv/NAME alone and its images in /sim-plain-NAME/.
# The key pair is made once per scenario, so packages of one prepare share it.
make_package() {
    fwpack=${SIM_HOST_BUILD:-$SIM_BUILD}/tools/fwpack/fwpack
    work=$SIM_FILES.work
    rm -rf "$work"
    mkdir -p "$work" "$SIM_FILES/sim-plain" "$SIM_FILES/srv/tftp" "$SIM_FILES/srv/ftp" "$SIM_FILES/srv/www" \
        "$SIM_FILES/srv/local" "$SIM_FILES/usr/lib/sim"
    tool=1 flag=ECI custom="" wrongkey=0 truncate=0 pub=B2121P10 dest="" erased=0 forged=0
    board=NVR-SIM-N9 unsigned="" toolfile=$SIM_BUILD/update uboot=262144 kernel=2097152 program=6291556
    for opt in "$@"; do
        case $opt in
        notool) tool=0 ;;
        board=*) board=${opt#board=} ;;
        unsigned) unsigned=--unsigned ;;
        tool=*) toolfile=${opt#tool=} ;;
        small) uboot=8192 kernel=16384 program=32868 ;;
        dest=*) dest=${opt#dest=} ;;
        plain) flag=NON ;;
        custom=*) custom=${opt#custom=} ;;
        wrongkey) wrongkey=1 ;;
        truncate=*) truncate=${opt#truncate=} ;;
        pub=*) pub=${opt#pub=} ;;
        kernel=*) kernel=${opt#kernel=} ;;
        program=*) program=${opt#program=} ;;
        erased) erased=1 flag=NON ;;
        forged) erased=1 forged=1 flag=NON ;;
        *) echo "make_package: unknown option $opt" >&2; return 1 ;;
        esac
    done
    head -c "$uboot" /dev/urandom > "$work/u-boot.bin"
    "$SIM_DIR/mkuimage" "$kernel" "$work/uImage"
    if [ "$erased" = 1 ]; then
        { head -c 1048576 /dev/urandom; head -c 1572864 /dev/zero; head -c $((program - 2621440)) /dev/urandom; } \
            > "$work/program.img"
    else
        head -c "$program" /dev/urandom > "$work/program.img"
    fi
    head -c 4096 /dev/urandom > "$work/config.img"
    cp "$toolfile" "$work/update"
    keys=$SIM_FILES.keys
    if [ ! -e "$keys/other_pub" ]; then
        mkdir -p "$keys"
        "$fwpack" keygen "$keys/key.pem" "$keys/pub_key" > /dev/null
        "$fwpack" keygen "$keys/other.pem" "$keys/other_pub" > /dev/null
    fi
    cp "$keys/key.pem" "$keys/pub_key" "$keys/other.pem" "$keys/other_pub" "$work/"
    key=key.pem
    [ "$wrongkey" = 1 ] && key=other.pem
    {
        echo "inner_version = SIMNVR410N9Y001"
        echo "field1 = sim"
        echo "pub_version = $pub"
        echo "field4 = N9"
        echo "encrypt = $flag"
        echo "board = $board"
        echo "sign_key = $key"
        echo "entries = 11"
        echo "image 0 = u-boot.bin"
        echo "image 2 = config.img"
        echo "image 3 = uImage"
        echo "image 4 = program.img"
        [ "$tool" = 1 ] && echo "image 8 = update"
        [ -n "$custom" ] && { cp "$custom" "$work/custom.zip"; echo "image 10 = custom.zip"; }
    } > "$work/manifest"
    "$fwpack" build $unsigned "$work/manifest" "$work/Program.bin" > "$work/build.log" || { cat "$work/build.log" >&2; return 1; }
    if [ "$forged" = 1 ]; then
        mkdir -p "$SIM_FILES/sim-forge"
        "$INSTALL_LIB/../../../forge" "$work/Program.bin" "$work/Forged.bin" > "$SIM_FILES/sim-forge/forge.txt"
        "$fwpack" inspect "$work/Forged.bin" -k "$work/pub_key" > "$SIM_FILES/sim-forge/inspect.txt" || true
        mv "$work/Forged.bin" "$work/Program.bin"
    fi
    if [ "$truncate" != 0 ]; then
        size=$(stat -c %s "$work/Program.bin")
        truncate -s $((size - truncate)) "$work/Program.bin"
    fi
    if [ -n "$dest" ]; then
        mkdir -p "$SIM_FILES/srv/$dest" "$SIM_FILES/sim-plain-$dest"
        cp "$work/Program.bin" "$SIM_FILES/srv/$dest/Program.bin"
        cp "$work/u-boot.bin" "$work/uImage" "$work/program.img" "$SIM_FILES/sim-plain-$dest/"
    else
        for d in tftp ftp www local; do cp "$work/Program.bin" "$SIM_FILES/srv/$d/Program.bin"; done
        cp "$work/u-boot.bin" "$work/uImage" "$work/program.img" "$SIM_FILES/sim-plain/"
    fi
    cp "$work/pub_key" "$SIM_FILES/.pub_key"
    cp "$INSTALL_LIB/guest.sh" "$SIM_FILES/usr/lib/sim/install.sh"
    cp "$INSTALL_LIB/cfginfo.want" "$SIM_FILES/usr/lib/sim/cfginfo.want"
    rm -rf "$work"
}

# A customisation archive under "oem/" with manufacturing information whose
# identity lines the device must replace, cfg info, boot logo and resources.
#   make_custom ZIP [damaged]
make_custom() {
    zip=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
    cw=$SIM_FILES.custom
    rm -rf "$cw"
    mkdir -p "$cw/oem"
    printf 'VENDOR:RESELLER\r\nDEVICE_SERIAL_NUMBER:RESELLER-SN\r\nMAC_ADDRESS:AA:BB:CC:DD:EE:FF\r\nBOARD_SERIAL_NUMBER:RESELLER-BSN\r\nMODEL:NVR-8\r\n' \
        > "$cw/oem/manuinfo.txt"
    printf '@@\r\nOEM_NAME:RESELLER\r\n$$\r\n' > "$cw/oem/cfginfo.txt"
    head -c 5000 /dev/urandom > "$cw/oem/bootlogo_non.gz"
    head -c 7000 /dev/urandom > "$cw/oem/res.zip"
    (cd "$cw" && cmake -E tar cf "$zip" --format=zip oem)
    if [ "${2:-}" = damaged ]; then
        head -c 3000 "$zip" > "$zip.cut"
        head -c 2000 /dev/urandom >> "$zip.cut"
        mv "$zip.cut" "$zip"
    fi
    mkdir -p "$SIM_FILES/sim-plain"
    cp -r "$cw/oem" "$SIM_FILES/sim-plain/"
    rm -rf "$cw"
}
