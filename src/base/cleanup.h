// Removal of the job's working files in /tmp.
#pragma once

void UPDATE_CleanTmp();
void UPDATE_CleanAll();
