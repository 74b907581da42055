// The progress bar of the long commands.
#include "cli/tool_progress.h"

PROGRESS *PROGRESS::active = nullptr;

// Clears the running command's progress line.
void clear_progress_line()
{
    if (PROGRESS::active) PROGRESS::active->clear_line();
}
