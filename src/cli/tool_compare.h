// What diff and merge share: clips known by their content, and the changes from one event's
// list of clips to another's.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "cli/tool_common.h"

// One content a clip can have: its format and sound, or none (a clip without sound).
struct CLIP_CONTENT {
    const SAMPLE *sample; // one clip that holds it, or null for no sound
    uint64_t hash;        // of format and sound; 0 for no sound
};

// The contents met so far, each known by a number: two clips get the same number when they
// hold the same format and the same sound, however the file stored them. Number 0 is the
// clip without sound.
class CLIP_CONTENTS {
  public:
    CLIP_CONTENTS();
    // The number of the content of spl (null for no sound), hashing spl's sound once.
    int number_of(const SAMPLE *spl);
    // The content with number id.
    const CLIP_CONTENT &content(int id) const { return contents_[id]; }
    // The content numbers of the clips of event, in order.
    std::vector<int> numbers_of(const COMMENTARY_EVENT &event);

  private:
    std::vector<CLIP_CONTENT> contents_;
    std::unordered_multimap<uint64_t, int> by_hash_;
};

// A hash of spl's format and sound.
uint64_t sound_hash(const SAMPLE *spl);
// The first 12 hexadecimal digits of a hash, as the commands show it.
std::string short_hash(uint64_t hash);
// "2.400 s, 44100 Hz, mono, 16 bits, 1a2b3c4d5e6f", or "no sound".
std::string content_text(const CLIP_CONTENT &content);
// The same as JSON, with number as the clip's number from 1.
json content_json(const CLIP_CONTENT &content, int number);
// Text between double quotes, with quotes, backslashes and control characters escaped, so
// that it stays on one line.
std::string quoted_text(const std::string &text);

// Each clip of a list as a key that tells equal contents apart by their occurrence: the
// content number times 64 plus how many clips of that content come before it in the list.
std::vector<int> occurrence_keys(const std::vector<int> &numbers);

// What changed from an old list of clips to a new one, by positions from 0. A clip whose
// content is in both lists (the same occurrence of it) is kept, or moved when it leaves the
// longest run of kept clips that keeps its order; the others are removed from the old list
// or added to the new one, and a removed and an added clip between the same two kept clips
// pair up as a clip changed in place.
struct LIST_CHANGES {
    std::vector<int> removed, added;          // old, new positions
    std::vector<std::pair<int, int>> changed; // old position, new position
    std::vector<std::pair<int, int>> moved;   // old position, new position
    bool empty() const
    {
        return removed.empty() && added.empty() && changed.empty() && moved.empty();
    }
};

// The changes from the old keys to the new ones (as occurrence_keys makes them).
LIST_CHANGES compare_lists(const std::vector<int> &old_keys, const std::vector<int> &new_keys);
