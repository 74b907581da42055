// Builders of .tc streams byte by byte, for the tests of the reader and of the tools that
// read it: WAV images, headers with their tag fields, and packing them as Allegro does.
#pragma once

#include <allegro.h>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

// The byte stream of an Allegro packed file, unpacked.
inline Bytes unpack(const std::string &path)
{
    Bytes out;
    PACKFILE *f = pack_fopen(path.c_str(), F_READ_PACKED);
    if (!f) return out;
    unsigned char piece[65536];
    long n;
    while ((n = pack_fread(piece, sizeof(piece), f)) > 0)
        out.insert(out.end(), piece, piece + n);
    pack_fclose(f);
    return out;
}

// Writes bytes as an Allegro packed file.
inline void pack(const std::string &path, const Bytes &bytes)
{
    PACKFILE *f = pack_fopen(path.c_str(), F_WRITE_PACKED);
    ASSERT_NE(f, nullptr);
    pack_fwrite(bytes.data(), static_cast<long>(bytes.size()), f);
    pack_fclose(f);
}

// The raw bytes of a file.
inline Bytes file_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Appends a little-endian 32-bit value.
inline void put32(Bytes &b, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// Appends a little-endian 16-bit value.
inline void put16(Bytes &b, unsigned v)
{
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
}

// A WAV image of 8-bit mono data at 11025 frames a second.
inline Bytes wav_image(const Bytes &data)
{
    Bytes b;
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    put32(b, 36 + static_cast<uint32_t>(data.size()));
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(b, 16);
    put16(b, 1);
    put16(b, 1);
    put32(b, 11025);
    put32(b, 11025);
    put16(b, 1);
    put16(b, 8);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put32(b, static_cast<uint32_t>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// The header and tag fields of a stream: signature, reserved bytes 8-14, version, tags.
inline Bytes stream_head(const char *signature = "Tarvo_tc", int version = 1,
                         const char *title = "T", const char *author = "A",
                         const char *comment = "C", unsigned char reserved = 0)
{
    Bytes b(16 + 128 + 256 + 1024, 0);
    memcpy(b.data(), signature, strlen(signature));
    for (int i = 9; i < 15; i++)
        b[i] = reserved;
    b[15] = static_cast<unsigned char>(version);
    memcpy(b.data() + 16, title, strlen(title));
    memcpy(b.data() + 144, author, strlen(author));
    memcpy(b.data() + 400, comment, strlen(comment));
    return b;
}
