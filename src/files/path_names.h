// Names of user paths: the extension of a path, worked out on whole strings.
//
// Allegro's own path helpers build their results in 1024-byte buffers and cut longer paths
// without a word; these never cut, whatever the length of the path.
#pragma once

#include <string>

// The path with the part behind the last dot of its last component replaced by extension;
// a last component without a dot gets "." and extension appended. The rule is Allegro's
// replace_extension, on bytes: '.' and '/' never occur inside a UTF-8 character.
std::string path_with_extension(const std::string &path, const char *extension);
