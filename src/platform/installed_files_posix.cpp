// Installed files on Linux: the executable's link in /proc names bin/, the data lies in
// share/ beside it, as the install lays it out under its prefix.
#include "platform/installed_files.h"

#include <filesystem>
#include <string>
#include <system_error>

// Resolves /proc/self/exe and names the file in ../share/tarvo-commentary-editor/ of its folder.
const char *installed_file_path(const char *name)
{
    static std::string path;
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || program.empty()) return nullptr;
    path = (program.parent_path().parent_path() / "share" / "tarvo-commentary-editor" / name)
               .lexically_normal()
               .string();
    return path.c_str();
}
