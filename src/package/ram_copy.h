// A package that lies outside RAM (a USB stick, a disk) is copied into
// /tmp before anything of it is read, and only that copy is read, checked,
// decrypted, handed over and written from: one trip to the stick, and no
// second read that a storage device could answer with other bytes than the
// checks saw.
#pragma once

// Results of PKG_CopyIntoRam besides a job code.
#define PKG_RAM_STAYS 0   // the package is read where it lies
#define PKG_RAM_COPIED 1  // the package is now UPDATE_PACKAGE_PATH

// Copies pszBinFile to UPDATE_PACKAGE_PATH when it lies on a file system
// that is not RAM (tmpfs, ramfs) and fits into /tmp with room for the
// job's other files there; the sums of the checks are counted on the way
// (package/integrity.h, PKG_KnowSums). PKG_RAM_COPIED, PKG_RAM_STAYS (in RAM
// already, or too large: then it is read where it lies, as before), or -1
// after the lines of a failed copy, which leaves no copy behind.
int PKG_CopyIntoRam(const char *pszBinFile);
