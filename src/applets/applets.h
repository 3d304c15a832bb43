// Entries of the built-in applets.
#pragma once

int FLASHCP_Main(int argc, char **argv);
int FLASHERASEALL_Main(int argc, char **argv);
int AESDECRYPT_Main(int argc, char **argv);
