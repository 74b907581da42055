// Scratch folders for the unit tests, under the system's temporary folder.
#include "temp_folder.h"

#include <algorithm>
#include <filesystem>
#include <random>
#include <system_error>

// Makes a new empty folder named prefix-NUMBER in the temporary folder and returns its path
// in UTF-8 with '/' between names, or "" when none could be made.
std::string make_temp_folder(const std::string &prefix)
{
    namespace fs = std::filesystem;
    static std::mt19937_64 random{std::random_device{}()};
    std::error_code error;
    const fs::path top = fs::temp_directory_path(error);
    if (error) return "";
    for (int attempt = 0; attempt < 100; attempt++) {
        const fs::path path = top / (prefix + "-" + std::to_string(random() % 1000000000));
        if (fs::create_directory(path, error)) return utf8_string(path.generic_u8string());
    }
    return "";
}

// The path named by UTF-8 text, whatever the system's own encoding of narrow names.
std::filesystem::path utf8_path(const std::string &utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// A path as UTF-8 text.
std::string utf8_string(const std::filesystem::path &path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Lists the folder's entries by name, in order.
std::vector<std::string> TempFolder::entries() const
{
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(utf8_path(path_)))
        names.push_back(utf8_string(e.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}
