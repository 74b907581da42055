// A tree of new files landing in a folder whole, on Windows.
//
// The files are written into a staging folder and moved into the target by name; a move
// replaces whatever stands at the name, a link included, and never writes through it.
#include "platform/folder_tree.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <windows.h>

#include "platform/wide_path_win32.h"

namespace fs = std::filesystem;

// The target, the staging folder the files are written into, and what was written there.
struct FOLDER_TREE {
    fs::path target, staging;
    bool existed   = false;
    bool committed = false;
    std::vector<std::string> files; // relative paths, in the order written
};

namespace {

// Distinguishes the staging folders of successive trees within one process.
unsigned staging_counter = 0;

// The path of the tree's file relative inside folder.
fs::path inside(const fs::path &folder, const std::string &relative)
{
    return folder / fs::path(widen_utf8(relative.c_str())).make_preferred();
}

// Makes the folders above path in the target, replacing links that stand in the way.
bool make_parents(const fs::path &root, const fs::path &path, std::error_code &error)
{
    fs::path at = root;
    for (const fs::path &name : path.parent_path().lexically_relative(root)) {
        at /= name;
        if (fs::is_symlink(fs::symlink_status(at, error))) fs::remove(at, error);
        fs::create_directory(at, error);
        if (!fs::is_directory(fs::symlink_status(at, error))) return false;
    }
    return true;
}

} // namespace

// A staging folder inside an existing target, or beside a target yet to be made.
FOLDER_TREE *folder_tree_begin(const char *path, std::string *error)
{
    auto tree               = std::make_unique<FOLDER_TREE>();
    const std::wstring wide = path && *path ? wide_path(path) : std::wstring();
    if (wide.empty()) {
        *error = "no folder named";
        return nullptr;
    }
    std::error_code ec;
    tree->target  = fs::path(wide);
    tree->existed = fs::exists(tree->target, ec);
    if (tree->existed && !fs::is_directory(tree->target, ec)) {
        *error = "not a folder";
        return nullptr;
    }
    const fs::path at = tree->existed ? tree->target : tree->target.parent_path();
    fs::create_directories(at, ec);
    for (int tries = 0; tries < 32; tries++) {
        const fs::path staging =
            at / (L".tarvo-extract-" +
                  std::to_wstring(static_cast<unsigned long>(GetCurrentProcessId())) + L"-" +
                  std::to_wstring(staging_counter++));
        if (fs::create_directory(staging, ec)) {
            tree->staging = staging;
            return tree.release();
        }
    }
    *error = "cannot make a folder to write into: " + ec.message();
    return nullptr;
}

// Makes the folders in the staging folder, then the file.
int folder_tree_write(FOLDER_TREE *tree, const char *relative, const void *bytes, size_t size,
                      std::string *error)
{
    const fs::path path = inside(tree->staging, relative);
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    tree->files.push_back(relative);
    out.write(static_cast<const char *>(bytes), static_cast<std::streamsize>(size));
    out.close();
    if (!out) {
        *error = "cannot be written";
        return 0;
    }
    return 1;
}

// A new target takes the staging folder's place; an existing one takes the files one by one,
// the last file last, its old copy gone first.
int folder_tree_commit(FOLDER_TREE *tree, std::string *error)
{
    std::error_code ec;
    if (!tree->existed) {
        fs::rename(tree->staging, tree->target, ec);
        if (!ec) {
            tree->committed = true;
            return 1;
        }
    }
    if (tree->files.empty()) return 1;
    fs::remove(inside(tree->target, tree->files.back()), ec);
    for (const std::string &relative : tree->files) {
        const fs::path to = inside(tree->target, relative);
        if (!make_parents(tree->target, to, ec)) {
            *error = "cannot make the folder of " + relative;
            return 0;
        }
        fs::rename(inside(tree->staging, relative), to, ec);
        if (ec) {
            *error = "cannot put " + relative + " in place: " + ec.message();
            return 0;
        }
    }
    return 1;
}

// Removes the staging folder unless it became the target.
void folder_tree_end(FOLDER_TREE *tree)
{
    if (!tree) return;
    std::error_code ec;
    if (!tree->committed) fs::remove_all(tree->staging, ec);
    delete tree;
}
