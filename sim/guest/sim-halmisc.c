// Asks the board's misc driver for a partition's device node, the way the
// update tool does:  sim-halmisc NAME [CODE]   prints the node, or fails
// with the driver's error.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

// One record serves as request and reply: main puts a code and a name in it, and the device node
// is read back from the same buffer after the ioctl.
#define HAL_MISC_DEVICE "/dev/hal_misc"
#define HAL_MISC_GET_PART_INFO 0x40D02
#define HAL_PART_INFO_SIZE 168
#define HAL_PART_NAME_OFFSET 4
#define HAL_PART_NAME_SIZE 36
#define HAL_PART_DEVICE_OFFSET 40

int main(int argc, char **argv)
{
    unsigned char rec[HAL_PART_INFO_SIZE];
    unsigned long code = 3;
    int fd, rc;

    if (argc < 2 || argc > 3 || strlen(argv[1]) >= HAL_PART_NAME_SIZE) {
        fprintf(stderr, "usage: sim-halmisc NAME [CODE]  (NAME below %d characters)\n", HAL_PART_NAME_SIZE);
        return 2;
    }
    if (argc == 3)
        code = strtoul(argv[2], NULL, 0);
    // The copy below leaves out the terminator, so these zeros end the name: at most 35 characters
    // fill bytes 4 to 38 and byte 39 stays 0.
    memset(rec, 0, sizeof(rec));
    // Low byte first whatever the CPU's byte order; the default 3 becomes 03 00 00 00.
    rec[0] = code & 0xff;
    rec[1] = (code >> 8) & 0xff;
    rec[2] = (code >> 16) & 0xff;
    rec[3] = (code >> 24) & 0xff;
    memcpy(rec + HAL_PART_NAME_OFFSET, argv[1], strlen(argv[1]));
    fd = open(HAL_MISC_DEVICE, O_RDWR);
    if (fd < 0) {
        fprintf(stderr, "sim-halmisc: open %s: %s\n", HAL_MISC_DEVICE, strerror(errno));
        return 1;
    }
    rc = ioctl(fd, HAL_MISC_GET_PART_INFO, rec);
    if (rc != 0) {
        fprintf(stderr, "sim-halmisc: lookup of %s: %s\n", argv[1], strerror(errno));
        close(fd);
        return 1;
    }
    close(fd);
    // Ends the string at byte 167 at the latest, so printf cannot run past the record.
    rec[HAL_PART_INFO_SIZE - 1] = '\0';
    printf("%s\n", (char *)rec + HAL_PART_DEVICE_OFFSET);
    return 0;
}
