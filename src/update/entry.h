// The entry of the multi-call executable and its applet table.
#pragma once

typedef int (*APPLET_MAIN_PF)(int argc, char **argv);

struct APPLET_S {
    const char *pszName;
    APPLET_MAIN_PF pfMain;
};

int UPDATE_Main(int argc, char **argv);
