// Refresh of the boot-loader environment CRCs.
#pragma once

int UPDATE_NeedUpdateEnv();
int UPDATE_UpdateEnvCrc();
