// Reports a step whose module is not built yet (console and log).
#pragma once
void COMM_Pending(const char *pszWhat);
