// Scratch folders for the unit tests, under the system's temporary folder.
#pragma once

#include <string>

// Makes a new empty folder named prefix-NUMBER in the temporary folder and returns its path
// with '/' between names, or "" when none could be made.
std::string make_temp_folder(const std::string &prefix);
