// Packfile helpers of the tool: a whole file read into bytes.
#pragma once

#include <allegro.h>
#include <string>
#include <vector>

// Reads the whole file at path into bytes. Returns false when it cannot be read.
bool read_file_bytes(const std::string &path, std::vector<unsigned char> *bytes);
