// Stand-in for the Windows common Open and Save dialogs (filled in with the file choosers).
#pragma once
