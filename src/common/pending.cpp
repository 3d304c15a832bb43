/*
 * Announces the named step and returns without performing anything.
 */
#include "common/pending.h"

#include <cstdio>

#include "update/log.h"

void COMM_Pending(const char *pszWhat)
{
    ULOG_ECHO(LOG_MOD_UPDATE, "%s: not built yet\n", pszWhat);
}
