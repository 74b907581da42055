// UTF-8 texts as Windows' UTF-16 strings and paths, for the Windows side of the platform layer.
#pragma once

#include <string>

// The UTF-8 text as UTF-16. A surrogate written as three bytes on its own (as the file
// dialogs may hand back) stays that one unit; bytes that are no UTF-8 become U+FFFD.
std::wstring widen_utf8(const char *text);

// The UTF-8 path as a full UTF-16 path that Windows' file calls take whatever its length:
// relative parts resolved against the working folder, '/' as '\', and, when it is longer
// than the classic limit, the \\?\ prefix. Empty when there is no such path.
std::wstring wide_path(const char *path);
