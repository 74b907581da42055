// Scratch folders for the unit tests, under the system's temporary folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Makes a new empty folder named prefix-NUMBER in the temporary folder and returns its path
// in UTF-8 with '/' between names, or "" when none could be made.
std::string make_temp_folder(const std::string &prefix);

// Removes a folder made by make_temp_folder with all it holds, however long the paths in it.
void remove_temp_folder(const std::string &folder);

// The path named by UTF-8 text, whatever the system's own encoding of narrow names.
std::filesystem::path utf8_path(const std::string &utf8);

// A path as UTF-8 text.
std::string utf8_string(const std::filesystem::path &path);

// A fresh scratch folder for one test, removed with everything in it afterwards.
class TempFolder {
  public:
    explicit TempFolder(const std::string &prefix = "tarvo-test") : path_(make_temp_folder(prefix))
    {
    }
    ~TempFolder() { remove_temp_folder(path_); }
    TempFolder(const TempFolder &)            = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    std::string operator/(const std::string &leaf) const { return path_ + "/" + leaf; }
    const std::string &path() const { return path_; }
    // Names of the entries in the folder, sorted.
    std::vector<std::string> entries() const;

  private:
    std::string path_;
};
