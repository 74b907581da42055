// Packfile helpers of the tool: a whole file read into bytes, and the WAV image the editor
// writes for a sample, made in memory.
#pragma once

#include <allegro.h>
#include <string>
#include <vector>

// Reads the whole file at path into bytes. Returns false when it cannot be read.
bool read_file_bytes(const std::string &path, std::vector<unsigned char> *bytes);

// The WAV image that the editor writes for spl.
std::vector<unsigned char> image_of(SAMPLE *spl);
