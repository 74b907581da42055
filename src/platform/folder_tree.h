// A tree of new files that lands in a folder whole: the files are written into a fresh folder
// of their own beside or inside the target and put in place only once all of them are written,
// so that a failure leaves the target as it was. Nothing is ever written through a symbolic
// link that stood in the target before: a link at a name the tree writes is replaced.
#pragma once

#include <cstddef>
#include <string>

struct FOLDER_TREE;

// Starts a tree for the folder at path, which is made (with the folders above it) when
// missing. Returns null, with the reason in *error, when no tree can be started there.
FOLDER_TREE *folder_tree_begin(const char *path, std::string *error);

// Writes a file of the tree at relative, names joined by '/', making its folders. Returns 0,
// with the reason in *error, on failure.
int folder_tree_write(FOLDER_TREE *tree, const char *relative, const void *bytes, size_t size,
                      std::string *error);

// Puts the tree's files in place in the target folder: into a target that did not exist the
// whole tree at once; into an existing one file by file, the file written last going in last
// and its old copy removed first, so that an old layout file never stands beside new clips.
// Returns 0, with the reason in *error, on failure.
int folder_tree_commit(FOLDER_TREE *tree, std::string *error);

// Removes whatever of the tree is not in place and releases it.
void folder_tree_end(FOLDER_TREE *tree);
