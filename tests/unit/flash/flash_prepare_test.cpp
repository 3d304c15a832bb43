/*
 * Checks the shell lines that copy the C library, libcrypt and the loader to /var/cmdtmp and
 * bind-mount them back over /lib. The loader's name is quoted, while the libc and libcrypt
 * patterns stay unquoted so that the shell can expand them.
 */
#include "flash/prepare.h"

#include <gtest/gtest.h>

TEST(FlashPrepare, LoaderNameIsOneQuotedWord)
{
    char buf[512];
    ASSERT_EQ(0, PREPARE_FmtLibCopy(buf, sizeof(buf), "ld-2.31.so"));
    EXPECT_STREQ("cp /lib/libcrypt.* /var/cmdtmp >> /var/log/update.log 2>&1;"
                 "cp /lib/libc-* /var/cmdtmp >> /var/log/update.log 2>&1;"
                 "cp /lib/'ld-2.31.so' /var/cmdtmp >> /var/log/update.log 2>&1",
                 buf);
    ASSERT_EQ(0, PREPARE_FmtLibMount(buf, sizeof(buf), "ld-2.31.so"));
    EXPECT_STREQ("mount --bind /var/cmdtmp/libc-* /lib/libc-*;"
                 "mount --bind /var/cmdtmp/libcrypt.* /lib/libcrypt.*;"
                 "mount --bind /var/cmdtmp/'ld-2.31.so' /lib/'ld-2.31.so'",
                 buf);
    // The embedded quote is escaped, so the semicolon cannot start a second command.
    ASSERT_EQ(0, PREPARE_FmtLibMount(buf, sizeof(buf), "x;reboot'"));
    EXPECT_STREQ("mount --bind /var/cmdtmp/libc-* /lib/libc-*;"
                 "mount --bind /var/cmdtmp/libcrypt.* /lib/libcrypt.*;"
                 "mount --bind /var/cmdtmp/'x;reboot'\\''' /lib/'x;reboot'\\'''",
                 buf);
    // A line that does not fit yields -1 and an empty buffer, not a cut command.
    EXPECT_EQ(-1, PREPARE_FmtLibCopy(buf, 40, "ld-2.31.so"));
    EXPECT_STREQ("", buf);
}
