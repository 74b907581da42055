// Names of user paths: the extension and the folder of a path, worked out on whole strings.
//
// Allegro's own path helpers build their results in 1024-byte buffers and cut longer paths
// without a word; these never cut, whatever the length of the path.
#pragma once

#include <string>

// The path with the part behind the last dot of its last component replaced by extension;
// a last component without a dot gets "." and extension appended. The rule is Allegro's
// replace_extension, on bytes: '.' and '/' never occur inside a UTF-8 character.
std::string path_with_extension(const std::string &path, const char *extension);

// Splits path into its folder ("." for a bare name, "/" for a name in the root) and its last
// component. Returns 0 for a path that names no file: empty, or ending in a slash.
int split_path(const std::string &path, std::string *folder, std::string *leaf);

// A name that reaches the file at a user path through Allegro's file functions whole: the
// path itself when Allegro takes it as it stands, or else the last component inside the
// process's descriptor of the path's folder, which stays open as long as this lives.
class SHORT_PATH_NAME {
  public:
    explicit SHORT_PATH_NAME(const std::string &path);
    ~SHORT_PATH_NAME();
    SHORT_PATH_NAME(const SHORT_PATH_NAME &)            = delete;
    SHORT_PATH_NAME &operator=(const SHORT_PATH_NAME &) = delete;

    // The name to hand to Allegro, or null when the path's folder could not be opened.
    const char *name() const { return ok_ ? name_.c_str() : nullptr; }

  private:
    std::string name_;
    int folder_fd_ = -1;
    bool ok_       = false;
};
