// Files installed with the program, found from where its executable lies: on Linux in
// ../share/tarvo-commentary-editor/ beside the bin/ folder, on Windows beside the .exe.
#pragma once

// The path (UTF-8) that the file name has among the program's installed files, in a static
// buffer that the next call overwrites; null when the program's own path can't be had.
const char *installed_file_path(const char *name);
