// Stand-in for the Windows common Open and Save dialogs (filled in with the file choosers).
#include "platform/file_dialog.h"
