// A tree of new files landing in a folder whole, on a POSIX system.
//
// Every name is opened relative to a descriptor of the folder that holds it, with O_NOFOLLOW,
// so that a symbolic link planted in the target (at a clip's name, or at an event folder's)
// never carries a write elsewhere; rename and unlink act on a link itself, never on what it
// names.
#include "platform/folder_tree.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/file_access.h"
#include "platform/path_split.h"

// The target, the staging folder the files are written into, and what was written there.
struct FOLDER_TREE {
    int target_fd  = -1; // the target folder, when it existed at the start
    int parent_fd  = -1; // the folder that holds the target
    int staging_fd = -1; // the staging folder
    int staging_at = -1; // the folder that holds the staging folder
    std::string target_leaf, staging_leaf;
    std::vector<std::string> files;   // relative paths, in the order written
    std::vector<std::string> folders; // relative folders made in the staging folder, in order
    bool committed = false;
};

namespace {

// Distinguishes the staging folders of successive trees within one process.
unsigned staging_counter = 0;

// The reason of the last failed system call, after what was being done.
std::string reason(const std::string &what)
{
    return what + ": " + strerror(errno);
}

// Splits relative at its '/' into names.
std::vector<std::string> names_of(const std::string &relative)
{
    std::vector<std::string> names;
    size_t start = 0;
    for (;;) {
        const size_t slash = relative.find('/', start);
        names.push_back(relative.substr(start, slash - start));
        if (slash == std::string::npos) return names;
        start = slash + 1;
    }
}

// Opens the folder name inside the folder open as at, never through a link.
int open_inside(int at, const std::string &name)
{
    return openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Makes the folders above path and path itself, as mkdir -p does. Returns 0 on failure.
int make_folders(const std::string &path)
{
    struct stat st;
    if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    std::string folder, leaf;
    if (split_path(path, &folder, &leaf) && folder != path && folder != "." && !folder.empty())
        if (!make_folders(folder)) return 0;
    return mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
}

// Opens (making it when missing) the folder of the target at relative's names but the last,
// starting from the folder open as at. A link in the way is replaced by a folder; anything
// else that is no folder is refused. Returns the open folder, or -1.
int target_folder(int at, const std::vector<std::string> &names, std::string *error)
{
    int fd = dup(at);
    for (size_t i = 0; fd >= 0 && i + 1 < names.size(); i++) {
        struct stat st;
        if (fstatat(fd, names[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            unlinkat(fd, names[i].c_str(), 0);
        if (mkdirat(fd, names[i].c_str(), 0777) != 0 && errno != EEXIST) {
            *error = reason("cannot make the folder " + names[i]);
            close(fd);
            return -1;
        }
        const int next = open_inside(fd, names[i]);
        if (next < 0) *error = reason(names[i] + " is no folder to write into");
        close(fd);
        fd = next;
    }
    return fd;
}

// Whether every file of the tree can go into the target: no folder stands at a file's name,
// and nothing but a folder or a link at a folder's name. Returns 0 with the reason if not.
int fits_target(const FOLDER_TREE *tree, std::string *error)
{
    for (const std::string &relative : tree->files) {
        const std::vector<std::string> names = names_of(relative);
        std::string path;
        for (size_t i = 0; i < names.size(); i++) {
            path += (i ? "/" : "") + names[i];
            struct stat st;
            if (fstatat(tree->target_fd, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) break;
            if (S_ISLNK(st.st_mode)) break;
            const bool last = i + 1 == names.size();
            if (last == S_ISDIR(st.st_mode)) {
                *error = path + (last ? " is a folder" : " is no folder") + " in the way";
                return 0;
            }
        }
    }
    return 1;
}

// Moves the tree's file relative from the staging folder into the target. Returns 0 with
// the reason on failure.
int move_file(FOLDER_TREE *tree, const std::string &relative, std::string *error)
{
    const std::vector<std::string> names = names_of(relative);
    const int from                       = target_folder(tree->staging_fd, names, error);
    if (from < 0) return 0;
    const int to = target_folder(tree->target_fd, names, error);
    if (to < 0) {
        close(from);
        return 0;
    }
    const int moved = renameat(from, names.back().c_str(), to, names.back().c_str()) == 0;
    if (!moved) *error = reason("cannot put " + relative + " in place");
    if (moved) fsync(to);
    close(from);
    close(to);
    return moved;
}

// Removes the staging folder with whatever of the tree is still in it.
void remove_staging(FOLDER_TREE *tree)
{
    if (tree->staging_fd < 0) return;
    for (const std::string &relative : tree->files)
        unlinkat(tree->staging_fd, relative.c_str(), 0);
    for (auto folder = tree->folders.rbegin(); folder != tree->folders.rend(); ++folder)
        unlinkat(tree->staging_fd, folder->c_str(), AT_REMOVEDIR);
    unlinkat(tree->staging_at, tree->staging_leaf.c_str(), AT_REMOVEDIR);
}

} // namespace

// A staging folder inside an existing target, or beside a target yet to be made.
FOLDER_TREE *folder_tree_begin(const char *path, std::string *error)
{
    auto tree = std::make_unique<FOLDER_TREE>();
    std::string folder;
    if (!path || !*path || !split_path(path, &folder, &tree->target_leaf)) {
        *error = "no folder named";
        return nullptr;
    }
    struct stat st;
    const bool exists = stat(path, &st) == 0;
    if (exists && !S_ISDIR(st.st_mode)) {
        *error = "not a folder";
        return nullptr;
    }
    if (!exists && !make_folders(folder)) {
        *error = reason("cannot make the folders above it");
        return nullptr;
    }
    tree->parent_fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (tree->parent_fd < 0) {
        *error = reason("cannot open the folder above it");
        return nullptr;
    }
    if (exists) {
        tree->target_fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (tree->target_fd < 0) {
            *error = reason("cannot be opened");
            return nullptr;
        }
    }
    tree->staging_at = exists ? tree->target_fd : tree->parent_fd;
    for (int tries = 0; tries < 32; tries++) {
        char name[96];
        snprintf(name, sizeof(name), ".tarvo-extract-%ld-%u", static_cast<long>(getpid()),
                 staging_counter++);
        if (mkdirat(tree->staging_at, name, 0777) == 0) {
            tree->staging_leaf = name;
            tree->staging_fd   = open_inside(tree->staging_at, name);
            break;
        }
        if (errno != EEXIST) break;
    }
    if (tree->staging_fd < 0) {
        *error = reason("cannot make a folder to write into");
        return nullptr;
    }
    return tree.release();
}

// Makes the folders in the staging folder, then the file itself, new.
int folder_tree_write(FOLDER_TREE *tree, const char *relative, const void *bytes, size_t size,
                      std::string *error)
{
    const std::vector<std::string> names = names_of(relative);
    std::string made;
    for (size_t i = 0; i + 1 < names.size(); i++) {
        made += (i ? "/" : "") + names[i];
        if (mkdirat(tree->staging_fd, made.c_str(), 0777) == 0)
            tree->folders.push_back(made);
        else if (errno != EEXIST) {
            *error = reason("cannot make the folder " + made);
            return 0;
        }
    }
    const int fd = openat(tree->staging_fd, relative,
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        *error = reason("cannot be written");
        return 0;
    }
    tree->files.push_back(relative);
    int ok = file_descriptor_write_all(fd, static_cast<const unsigned char *>(bytes), size);
    if (ok && fsync(fd) != 0) ok = 0;
    if (close(fd) != 0) ok = 0;
    if (!ok) *error = reason("cannot be written");
    return ok;
}

// A new target takes the staging folder's place in one rename; an existing one takes the files
// one by one, the last file last, its old copy gone before the first file moves.
int folder_tree_commit(FOLDER_TREE *tree, std::string *error)
{
    if (tree->target_fd < 0) {
        fsync(tree->staging_fd);
        if (renameat(tree->parent_fd, tree->staging_leaf.c_str(), tree->parent_fd,
                     tree->target_leaf.c_str()) == 0) {
            fsync(tree->parent_fd);
            tree->committed = true;
            return 1;
        }
        // Made meanwhile by someone else: filled file by file like any existing folder.
        tree->target_fd = open_inside(tree->parent_fd, tree->target_leaf);
        if (tree->target_fd < 0) {
            *error = reason("cannot be made");
            return 0;
        }
    }
    if (!fits_target(tree, error)) return 0;
    if (tree->files.empty()) return 1;
    const std::string &last = tree->files.back();
    if (unlinkat(tree->target_fd, last.c_str(), 0) != 0 && errno != ENOENT) {
        *error = reason("the old " + last + " cannot be removed");
        return 0;
    }
    for (const std::string &relative : tree->files)
        if (!move_file(tree, relative, error)) return 0;
    return 1;
}

// Cleans up the staging folder unless it became the target, and closes everything.
void folder_tree_end(FOLDER_TREE *tree)
{
    if (!tree) return;
    if (!tree->committed) remove_staging(tree);
    for (int fd : {tree->target_fd, tree->parent_fd, tree->staging_fd})
        if (fd >= 0) close(fd);
    delete tree;
}
