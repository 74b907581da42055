// Packfile helpers of the tool.
#include "cli/memory_packfile.h"

#include "packfile/packfile_path.h"
#include "sound/wav_codec.h"

// Reads the whole file at path into bytes. Returns false when it cannot be read.
bool read_file_bytes(const std::string &path, std::vector<unsigned char> *bytes)
{
    PACKFILE_PTR f(pack_fopen_path(path.c_str(), F_READ));
    if (!f) return false;
    unsigned char piece[65536];
    long n;
    while ((n = pack_fread(piece, sizeof(piece), f.get())) > 0)
        bytes->insert(bytes->end(), piece, piece + n);
    return !pack_ferror(f.get());
}
