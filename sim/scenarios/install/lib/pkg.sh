# Host side of the install scenarios: builds a profile-9 package with fwpack
# into the scenario's guest files.
#   INSTALL_LIB=<this folder>; . "$INSTALL_LIB/pkg.sh"; make_package [OPTION...]
# Options: notool (no update tool in the package), plain (not encrypted),
# custom=ZIP (customisation archive), wrongkey (signed with another key
# than the device's), truncate=BYTES (cut the end off), pub=VERSION,
# board=NAME (the package's board list; default the simulator's board),
# unsigned (signature field left empty), tool=FILE (the package's tool in
# place of the built one), small (images of a few KiB, for jobs that fail
# before writing), keys=DIR (the key pair kept in DIR and reused by the next
# call with the same DIR), dest=SUB (the package to /srv/www/SUB/ alone).
# Leaves the plain images in /sim-plain/ and the device key in /.pub_key,
# the package in /srv/tftp, /srv/ftp, /srv/www and /srv/local.
make_package() {
    fwpack=${SIM_HOST_BUILD:-$SIM_BUILD}/tools/fwpack/fwpack
    work=$SIM_FILES.work
    rm -rf "$work"
    mkdir -p "$work" "$SIM_FILES/sim-plain" "$SIM_FILES/srv/tftp" "$SIM_FILES/srv/ftp" "$SIM_FILES/srv/www" \
        "$SIM_FILES/srv/local" "$SIM_FILES/usr/lib/sim"
    tool=1 flag=ECI custom="" wrongkey=0 truncate=0 pub=B2121P10
    board=NVR-SIM-N9 unsigned="" toolfile=$SIM_BUILD/update small=0 keys="" dest=""
    for opt in "$@"; do
        case $opt in
        notool) tool=0 ;;
        board=*) board=${opt#board=} ;;
        unsigned) unsigned=--unsigned ;;
        tool=*) toolfile=${opt#tool=} ;;
        small) small=1 ;;
        keys=*) keys=${opt#keys=} ;;
        dest=*) dest=${opt#dest=} ;;
        plain) flag=PLAIN ;;
        custom=*) custom=${opt#custom=} ;;
        wrongkey) wrongkey=1 ;;
        truncate=*) truncate=${opt#truncate=} ;;
        pub=*) pub=${opt#pub=} ;;
        *) echo "make_package: unknown option $opt" >&2; return 1 ;;
        esac
    done
    if [ "$small" = 1 ]; then
        head -c 8192 /dev/urandom > "$work/u-boot.bin"
        head -c 16384 /dev/urandom > "$work/uImage"
        head -c 32868 /dev/urandom > "$work/program.img"
    else
        head -c 262144 /dev/urandom > "$work/u-boot.bin"
        head -c 2097152 /dev/urandom > "$work/uImage"
        head -c 6291556 /dev/urandom > "$work/program.img"
    fi
    head -c 4096 /dev/urandom > "$work/config.img"
    cp "$toolfile" "$work/update"
    if [ -n "$keys" ] && [ -f "$keys/key.pem" ]; then
        cp "$keys/key.pem" "$keys/pub_key" "$keys/other.pem" "$keys/other_pub" "$work/"
    else
        "$fwpack" keygen "$work/key.pem" "$work/pub_key" > /dev/null
        "$fwpack" keygen "$work/other.pem" "$work/other_pub" > /dev/null
        [ -z "$keys" ] || { mkdir -p "$keys" && cp "$work/key.pem" "$work/pub_key" "$work/other.pem" "$work/other_pub" "$keys/"; }
    fi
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
    if [ "$truncate" != 0 ]; then
        size=$(stat -c %s "$work/Program.bin")
        truncate -s $((size - truncate)) "$work/Program.bin"
    fi
    if [ -n "$dest" ]; then
        mkdir -p "$SIM_FILES/srv/www/$dest"
        cp "$work/Program.bin" "$SIM_FILES/srv/www/$dest/Program.bin"
        rm -rf "$work"
        return 0
    fi
    for d in tftp ftp www local; do cp "$work/Program.bin" "$SIM_FILES/srv/$d/Program.bin"; done
    cp "$work/u-boot.bin" "$work/uImage" "$work/program.img" "$SIM_FILES/sim-plain/"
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
