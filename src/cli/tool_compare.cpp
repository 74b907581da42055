// Clips known by their content, and the changes between two lists of them.
#include "cli/tool_compare.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

namespace {

// The multipliers of the hash: large odd numbers with well mixed bits.
constexpr uint64_t HASH_P1 = 0x9E3779B185EBCA87ull;
constexpr uint64_t HASH_P2 = 0xC2B2AE3D27D4EB4Full;
constexpr uint64_t HASH_P3 = 0x165667B19E3779F9ull;

// Rotates x left by r bits.
constexpr uint64_t rotl(uint64_t x, int r)
{
    return (x << r) | (x >> (64 - r));
}

// Takes one word into a lane of the hash.
constexpr uint64_t hash_round(uint64_t lane, uint64_t word)
{
    return rotl(lane + word * HASH_P2, 31) * HASH_P1;
}

// Spreads every bit of h over the whole word.
constexpr uint64_t hash_mix(uint64_t h)
{
    h ^= h >> 33;
    h *= HASH_P2;
    h ^= h >> 29;
    h *= HASH_P3;
    return h ^ (h >> 32);
}

// The bytes of spl's sound.
size_t sound_bytes(const SAMPLE *spl)
{
    return static_cast<size_t>(spl->len) * (spl->stereo ? 2 : 1) * (spl->bits == 8 ? 1 : 2);
}

// Whether two samples hold the same format and the same sound.
bool same_sound(const SAMPLE *a, const SAMPLE *b)
{
    return a->bits == b->bits && !a->stereo == !b->stereo && a->freq == b->freq &&
           a->len == b->len && memcmp(a->data, b->data, sound_bytes(a)) == 0;
}

// The positions of the longest increasing run (not necessarily adjacent) in values: the
// clips that kept their order. Lists hold at most 64 clips, so the plain quadratic way.
std::vector<bool> longest_increasing(const std::vector<int> &values)
{
    const size_t n = values.size();
    std::vector<int> length(n, 1), before(n, -1);
    int best = -1;
    for (size_t i = 0; i < n; i++) {
        for (size_t k = 0; k < i; k++) {
            if (values[k] < values[i] && length[k] + 1 > length[i]) {
                length[i] = length[k] + 1;
                before[i] = static_cast<int>(k);
            }
        }
        if (best < 0 || length[i] > length[best]) best = static_cast<int>(i);
    }
    std::vector<bool> in_run(n, false);
    for (int i = best; i >= 0; i = before[i])
        in_run[i] = true;
    return in_run;
}

} // namespace

// A hash of the format and the sound: four lanes over 8-byte words, so that the processor
// works on them side by side, then the tail byte by byte.
uint64_t sound_hash(const SAMPLE *spl)
{
    const auto *bytes = static_cast<const unsigned char *>(spl->data);
    const size_t size = sound_bytes(spl);
    uint64_t format   = (static_cast<uint64_t>(spl->freq) << 32) ^
                      (static_cast<uint64_t>(spl->bits) << 8) ^ (spl->stereo ? 1u : 0u);
    uint64_t lane[4] = {format + HASH_P1 + HASH_P2, format + HASH_P2, format, format - HASH_P1};
    size_t at        = 0;
    for (; at + 32 <= size; at += 32) {
        uint64_t words[4];
        memcpy(words, bytes + at, 32);
        for (int i = 0; i < 4; i++)
            lane[i] = hash_round(lane[i], words[i]);
    }
    uint64_t h = rotl(lane[0], 1) + rotl(lane[1], 7) + rotl(lane[2], 12) + rotl(lane[3], 18);
    h          = hash_mix(h ^ static_cast<uint64_t>(spl->len) ^ (format * HASH_P3));
    for (; at < size; at++)
        h = rotl(h ^ (bytes[at] * HASH_P1), 11) * HASH_P2;
    h = hash_mix(h ^ size);
    return h == 0 ? 1 : h; // 0 stands for no sound
}

CLIP_CONTENTS::CLIP_CONTENTS()
{
    contents_.push_back({nullptr, 0});
}

// Looks the hash up first and compares the sound only on a match, so that equal hashes of
// different sounds still make different contents.
int CLIP_CONTENTS::number_of(const SAMPLE *spl)
{
    if (!spl) return 0;
    const uint64_t hash = sound_hash(spl);
    auto [first, last]  = by_hash_.equal_range(hash);
    for (auto it = first; it != last; ++it)
        if (same_sound(contents_[it->second].sample, spl)) return it->second;
    const int id = static_cast<int>(contents_.size());
    contents_.push_back({spl, hash});
    by_hash_.emplace(hash, id);
    return id;
}

// The content numbers of the clips of event, in order.
std::vector<int> CLIP_CONTENTS::numbers_of(const COMMENTARY_EVENT &event)
{
    std::vector<int> numbers;
    for (int i = 0; i < event.voice_count; i++)
        numbers.push_back(number_of(event.voices[i].sample));
    return numbers;
}

// The first 12 hexadecimal digits of a hash.
std::string short_hash(uint64_t hash)
{
    char text[24];
    snprintf(text, sizeof(text), "%012llx", static_cast<unsigned long long>(hash >> 16));
    return text;
}

// Length, rate, channels, bits and the short hash.
std::string content_text(const CLIP_CONTENT &content)
{
    const SAMPLE *spl = content.sample;
    if (!spl) return "no sound";
    char text[160];
    snprintf(text, sizeof(text), "%.3f s, %d Hz, %s, %d bits, %s",
             spl->freq > 0 ? static_cast<double>(spl->len) / spl->freq : 0.0, spl->freq,
             spl->stereo ? "stereo" : "mono", spl->bits, short_hash(content.hash).c_str());
    return text;
}

// The clip as JSON: its number, and its format and hash when it has sound.
json content_json(const CLIP_CONTENT &content, int number)
{
    const SAMPLE *spl = content.sample;
    json clip         = {{"number", number}, {"sound", spl != nullptr}};
    if (!spl) return clip;
    char hash[24];
    snprintf(hash, sizeof(hash), "%016llx", static_cast<unsigned long long>(content.hash));
    clip["frames"]   = spl->len;
    clip["seconds"]  = spl->freq > 0 ? static_cast<double>(spl->len) / spl->freq : 0;
    clip["rate"]     = spl->freq;
    clip["channels"] = spl->stereo ? 2 : 1;
    clip["bits"]     = spl->bits;
    clip["hash"]     = hash;
    return clip;
}

// Quotes, backslashes and bytes below 0x20 and 0x7F escaped; other bytes as they are.
std::string quoted_text(const std::string &text)
{
    std::string out = "\"";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            snprintf(escaped, sizeof(escaped), "\\x%02x", c);
            out += escaped;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

// Content number times 64 plus the occurrence: an event holds at most 64 clips.
std::vector<int> occurrence_keys(const std::vector<int> &numbers)
{
    std::map<int, int> seen;
    std::vector<int> keys;
    for (const int n : numbers)
        keys.push_back(n * COMMENTARY_MAX_VOICES + seen[n]++);
    return keys;
}

// Kept clips are found by key; those out of the longest ordered run are moved; removed and
// added clips pair up by the number of ordered kept clips before them in their own list.
LIST_CHANGES compare_lists(const std::vector<int> &old_keys, const std::vector<int> &new_keys)
{
    std::map<int, int> new_at;
    for (size_t j = 0; j < new_keys.size(); j++)
        new_at[new_keys[j]] = static_cast<int>(j);
    std::map<int, int> old_at;
    for (size_t i = 0; i < old_keys.size(); i++)
        old_at[old_keys[i]] = static_cast<int>(i);

    std::vector<int> kept_old, kept_new; // positions of the kept clips, in the old order
    for (size_t i = 0; i < old_keys.size(); i++) {
        const auto it = new_at.find(old_keys[i]);
        if (it == new_at.end()) continue;
        kept_old.push_back(static_cast<int>(i));
        kept_new.push_back(it->second);
    }
    const std::vector<bool> ordered = longest_increasing(kept_new);

    LIST_CHANGES changes;
    std::vector<bool> anchor_old(old_keys.size(), false), anchor_new(new_keys.size(), false);
    for (size_t k = 0; k < kept_old.size(); k++) {
        if (ordered[k]) {
            anchor_old[kept_old[k]] = anchor_new[kept_new[k]] = true;
        } else {
            changes.moved.emplace_back(kept_old[k], kept_new[k]);
        }
    }
    std::sort(changes.moved.begin(), changes.moved.end(),
              [](auto a, auto b) { return a.second < b.second; });

    // The removed and added clips by the number of ordered kept clips before them.
    std::map<int, std::vector<int>> removed_in_gap, added_in_gap;
    int gap = 0;
    for (size_t i = 0; i < old_keys.size(); i++) {
        if (anchor_old[i]) gap++;
        if (!new_at.count(old_keys[i])) removed_in_gap[gap].push_back(static_cast<int>(i));
    }
    gap = 0;
    for (size_t j = 0; j < new_keys.size(); j++) {
        if (anchor_new[j]) gap++;
        if (!old_at.count(new_keys[j])) added_in_gap[gap].push_back(static_cast<int>(j));
    }
    for (auto &[g, removed] : removed_in_gap) {
        std::vector<int> &added = added_in_gap[g];
        const size_t pairs      = std::min(removed.size(), added.size());
        for (size_t k = 0; k < pairs; k++)
            changes.changed.emplace_back(removed[k], added[k]);
        changes.removed.insert(changes.removed.end(), removed.begin() + pairs, removed.end());
        added.erase(added.begin(), added.begin() + pairs);
    }
    for (auto &[g, added] : added_in_gap)
        changes.added.insert(changes.added.end(), added.begin(), added.end());
    std::sort(changes.removed.begin(), changes.removed.end());
    std::sort(changes.added.begin(), changes.added.end());
    return changes;
}
