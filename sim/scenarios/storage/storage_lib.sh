# shellcheck shell=sh
# Helpers of the storage scenarios (sourced in the guest after the flash
# scenarios' lib.sh): eMMC partitions by number, UBI volumes.
# Byte offset of mmcblk0pN on the card, and its size.
part_off() { echo $(($(cat "/sys/block/mmcblk0/mmcblk0p$1/start") * 512)); }
part_size() { echo $(($(cat "/sys/block/mmcblk0/mmcblk0p$1/size") * 512)); }
# SHA-256 of LEN bytes of a device or file from OFFSET.
sum_of() { region "$1" "$2" "$3" | sha256sum | cut -d' ' -f1; }
# Fills LEN bytes of a block device from OFFSET with the byte 0x5A, so that
# what a write leaves alone stays recognisable.
fill_5a() { head -c "$(($3))" /dev/zero | tr '\0' 'Z' | dd of="$1" bs=65536 seek="$(($2))" oflag=seek_bytes conv=notrunc,fsync 2>/dev/null; }
# Every byte of the region is 0x5A.
untouched() {
    _n=$(region "$1" "$2" "$3" | tr -d 'Z' | wc -c)
    [ "$_n" = 0 ] || fail "$4: $1@$2+$3 has $_n bytes that were written"
}
