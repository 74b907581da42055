// The folder and the last component of a path, worked out on the whole string, never cut.
#pragma once

#include <string>

// Splits path into its folder ("." for a bare name, "/" for a name in the root) and its last
// component. Returns 0 for a path that names no file: empty, or ending in a slash.
int split_path(const std::string &path, std::string *folder, std::string *leaf);
