// Removing the unit tests' scratch folders on POSIX systems.
#include "temp_folder.h"

#include <filesystem>
#include <system_error>

// Removes a folder made by make_temp_folder with all it holds, however long the paths in it.
void remove_temp_folder(const std::string &folder)
{
    std::error_code error;
    std::filesystem::remove_all(utf8_path(folder), error);
}
