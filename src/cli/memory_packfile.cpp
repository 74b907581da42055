// Packfile helpers of the tool.
#include "cli/memory_packfile.h"

#include "packfile/packfile_path.h"
#include "sound/wav_codec.h"

namespace {

// Packfile calls that collect written bytes in a vector.
int memory_fclose(void *)
{
    return 0;
}
int memory_getc(void *)
{
    return EOF;
}
int memory_ungetc(int, void *)
{
    return EOF;
}
long memory_fread(void *, long, void *)
{
    return 0;
}
int memory_putc(int c, void *userdata)
{
    static_cast<std::vector<unsigned char> *>(userdata)->push_back(static_cast<unsigned char>(c));
    return c;
}
long memory_fwrite(const void *p, long n, void *userdata)
{
    auto *bytes = static_cast<const unsigned char *>(p);
    static_cast<std::vector<unsigned char> *>(userdata)->insert(
        static_cast<std::vector<unsigned char> *>(userdata)->end(), bytes, bytes + n);
    return n;
}
int memory_fseek(void *, int)
{
    return -1;
}
int memory_feof(void *)
{
    return 0;
}
int memory_ferror(void *)
{
    return 0;
}
// clang-format off
PACKFILE_VTABLE memory_vtable = {
    memory_fclose, memory_getc,  memory_ungetc, memory_fread, memory_putc,
    memory_fwrite, memory_fseek, memory_feof,   memory_ferror,
};
// clang-format on

} // namespace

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

// The WAV image that the editor writes for spl.
std::vector<unsigned char> image_of(SAMPLE *spl)
{
    std::vector<unsigned char> bytes;
    if (PACKFILE_PTR f{pack_fopen_vtable(&memory_vtable, &bytes)}) write_sample_wav(spl, f.get());
    return bytes;
}
