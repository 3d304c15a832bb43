# shellcheck shell=sh
# A whole update over HTTP during which a block of the application
# partition goes bad: nandwrite reports the chip's program failure, the
# writer runs it again, and the image goes in around the new bad block.
# shellcheck source=sim/guest/check.sh
. /usr/lib/sim/check.sh
update -httpget http://127.0.0.1/Program.bin all -wait > /tmp/update.out 2>&1
rc=$?
sed 's/Erasing 128 Kibyte @ [0-9a-f]* - *[0-9]*% complete\.//g' /tmp/update.out | grep -v '^ *$' | tail -25
check_eq "update exits 0" $rc 0
check "the chip's program failure" grep -q "cannot write 2048 bytes to mtd5 (eraseblock 3, offset 0)" /tmp/update.out
check "one failed run" grep -q "NAND flash write failed\[0\]." /tmp/update.out
check "no second failed run" sh -c '! grep -q "NAND flash write failed\[1\]." /tmp/update.out'
check "nandsim made it fail" sh -c 'dmesg | grep -q "simulating write failure in page 15168"'
check "the kernel and the application were written intact" sim-installed
check "all success reported" grep -q "update all success!" /tmp/update.out
check_done
