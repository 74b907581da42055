// Scratch folders for the unit tests, under the system's temporary folder.
#include "temp_folder.h"

#include <filesystem>
#include <random>
#include <system_error>

// Makes a new empty folder named prefix-NUMBER in the temporary folder and returns its path
// with '/' between names, or "" when none could be made.
std::string make_temp_folder(const std::string &prefix)
{
    namespace fs = std::filesystem;
    static std::mt19937_64 random{std::random_device{}()};
    std::error_code error;
    const fs::path top = fs::temp_directory_path(error);
    if (error) return "";
    for (int attempt = 0; attempt < 100; attempt++) {
        const fs::path path = top / (prefix + "-" + std::to_string(random() % 1000000000));
        if (fs::create_directory(path, error)) return path.generic_string();
    }
    return "";
}
