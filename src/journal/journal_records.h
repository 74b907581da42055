// The bytes of the recovery journal: its header and its records, written and read back.
//
// A journal is a 16-byte header, a 16-byte stop slot, then records, each appended and flushed
// on its own:
//
//   header   "Tarvo_rj", the format version (32 bits), the CRC-32 of those 12 bytes
//   slot     zeros while the journal records; once a write has failed, the time recording
//            stopped (64 bits, nanoseconds since 1970, UTC), the CRC-32 of those 8 bytes and
//            4 zeros. It is written over in place, so that it needs no new room on a full disk.
//            A journal that starts with the whole commentary (after a stop, or for recovered
//            work) is made with 16 bytes of 0xFF here, zeros once it is all on disk: one
//            whose making never finished holds nothing.
//   record   kind (1 byte), payload length n (32 bits), n bytes of payload, and the CRC-32 of
//            kind, length and payload
//
// Integers are little-endian. The first record is the base: what the commentary was when the
// journal began (untitled, or a file named with its size, time and checksum; the clip count of
// every event; the three tag fields whole). Every later record is one change in the order the
// window showed them: a clip added at the end of an event (its sample's layout and sound data
// as the editor holds them), a clip deleted, the three tag fields after a Tags change, a clip
// moved within its event (an undone Delete). A Save
// record is no change: it names the file a Save is about to put in place (its full path,
// size and checksum), written before the file takes its place.
//
// The header, the slot, the base and the first change are written together and flushed once. A
// power cut inside that write leaves a journal whose header never became durable (nothing to
// recover) or whose first change is cut short. After it, a process that dies or a power cut in the
// middle of a record leaves that record cut short at the end of the file, perhaps followed by
// zeros; the reader keeps everything before it. A record that is wrong anywhere else makes the
// whole journal damaged: what follows it could no longer be trusted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "commentary/commentary.h"
#include "platform/journal_files.h"

constexpr char JOURNAL_MAGIC[]       = "Tarvo_rj";
constexpr uint32_t JOURNAL_VERSION   = 2;
constexpr int JOURNAL_HEADER_SIZE    = 16;
constexpr int JOURNAL_SLOT_SIZE      = 16;
constexpr int JOURNAL_RECORDS_START  = JOURNAL_HEADER_SIZE + JOURNAL_SLOT_SIZE;
constexpr int JOURNAL_RECORD_FRAMING = 9;    // kind, length and checksum around a payload
constexpr size_t JOURNAL_PATH_MAX    = 4095; // bytes of a path a record names

// Kinds of record.
enum JOURNAL_RECORD_KIND {
    JOURNAL_RECORD_BASE   = 1,
    JOURNAL_RECORD_ADD    = 2,
    JOURNAL_RECORD_DELETE = 3,
    JOURNAL_RECORD_TAGS   = 4,
    JOURNAL_RECORD_SAVE   = 5,
    JOURNAL_RECORD_MOVE   = 6,
};

// The CRC-32 (as zlib and PNG compute it) of n bytes, carried on from crc (0 to start).
uint32_t journal_crc32(uint32_t crc, const void *p, size_t n);

// What the commentary was when a journal began.
struct JOURNAL_BASE {
    int titled;        // 1: the file at path; 0: untitled
    int stamped;       // the file's stamp and checksum below are known
    FILE_STAMP stamp;  // size and time of the file
    uint32_t checksum; // CRC-32 of all its bytes
    std::string path;  // the file's full path (UTF-8), "" when untitled
    int32_t counts[COMMENTARY_EVENT_COUNT];
    char title[COMMENTARY_TITLE_SIZE];
    char author[COMMENTARY_AUTHOR_SIZE];
    char comment[COMMENTARY_COMMENT_SIZE];
};

// The header every journal of this version starts with.
std::string journal_header();
// The stop slot: zeros for a journal that records (time 0), else the time recording stopped.
std::string journal_stop_slot(int64_t time_ns);
// The slot of a journal being made whole.
std::string journal_making_slot();
// A whole record of each kind, framing included.
std::string journal_base_record(const JOURNAL_BASE &base);
std::string journal_delete_record(int event, int clip);
std::string journal_tags_record(const char *title, const char *author, const char *comment);
std::string journal_save_record(const std::string &path, int64_t size, uint32_t checksum);
// The clip at index from of event moved to index to, the clips between closing up (an undone
// Delete puts its clip back this way: added at the end, then moved into its place).
std::string journal_move_record(int event, int from, int to);

// An Add record in three pieces, so that the sound data is written from the sample itself:
// head, then size bytes at data, then tail.
struct JOURNAL_ADD_RECORD {
    std::string head;
    const void *data;
    size_t size;
    std::string tail;
};
// The record of spl added at the end of event. Returns 0 for a sample the journal can't hold
// (neither 8 nor 16 bits, or too long).
int journal_add_record(int event, const SAMPLE *spl, JOURNAL_ADD_RECORD *record);

// Where a journal is read from: read(offset, p, n) reads up to n bytes and returns the count
// (less only at the end) or -1; size is the journal's length.
struct JOURNAL_SOURCE {
    std::function<long(int64_t offset, void *p, size_t n)> read;
    int64_t size;
};

// What a journal turned out to be.
enum JOURNAL_CONDITION {
    JOURNAL_WHOLE,         // every change reads
    JOURNAL_CUT_SHORT,     // it ends inside a change, which is lost; those before it read
    JOURNAL_EMPTY,         // it holds no change and lost none (nothing to recover)
    JOURNAL_DAMAGED,       // it can't be read
    JOURNAL_OTHER_VERSION, // another version of the editor wrote it
};

// A Save that a journal records: the file it was about to put in place.
struct JOURNAL_SAVE {
    std::string path; // full path (UTF-8)
    int64_t size;
    uint32_t checksum; // CRC-32 of all its bytes
};

// What a first reading of a journal found.
struct JOURNAL_SUMMARY {
    JOURNAL_CONDITION condition;
    int base_read;     // the base below was read (whole or cut-short journals that got so far)
    JOURNAL_BASE base; // valid when base_read
    int changes;       // complete changes after the base
    int lost;          // changes cut short at the end (0 or 1); a journal cut short inside
                       // its first write has lost its first change, and has no other
    int stopped;       // recording stopped after a failed write: later changes are not here
    int64_t stop_time; // when it stopped, nanoseconds since 1970 (UTC); 0 when unknown
    int saved;         // the last whole record is a Save, described by save
    JOURNAL_SAVE save;
    int64_t whole_size; // bytes up to the end of the last complete record
};

// Reads the whole journal once and checks every record, its checksum and its sense (an
// added clip needs room in its event, a deleted one must exist), allocating nothing for sound.
void journal_scan(const JOURNAL_SOURCE &source, JOURNAL_SUMMARY *summary);

// Rebuilds the commentary from a journal that journal_scan found whole or cut short. With
// base, the base file's commentary as read now (taken over whatever happens), the changes go
// onto it, if its clip counts are the ones the journal began with; without it, or when they
// differ, the result is an untitled commentary of the clips the journal added (those not
// deleted again, in order) and its tags. *on_base tells which it became. Returns null when the
// journal no longer reads as the scan found it, or memory runs out.
COMMENTARY *journal_rebuild(const JOURNAL_SOURCE &source, const JOURNAL_SUMMARY &summary,
                            COMMENTARY *base, int *on_base);
