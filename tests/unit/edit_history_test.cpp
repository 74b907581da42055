// Undo and redo against a plain model: random sessions of Adds (one file or several), Deletes,
// Tags changes, Saves, undos and redos made through the editor's own commands. After every
// command the commentary is the one the model's history says, the unsaved mark is set exactly
// when it is not the saved state, a journal exists exactly then, and at the end the journal
// rebuilds the commentary byte for byte.
#include "document/edit_history.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "allegro_setup.h"
#include "commentary_fingerprint.h"
#include "document/editor_state.h"
#include "document/file_commands.h"
#include "journal/journal_recovery.h"
#include "sound/wav_codec.h"
#include "temp_folder.h"
#include "voice/voice_commands.h"

namespace {

// clang-format off
constexpr int SEEDS    = 20;
constexpr int COMMANDS = 200;
constexpr int SOUNDS   = 6;
constexpr int EVENTS   = 3;   // the session works in the first three events
// clang-format on

class EditHistory : public ::testing::Test {
  protected:
    TempFolder folder{"tarvo-history"};
    TempFolder journals{"tarvo-history-journal"};
    DIALOG events{}, clips{};
    std::vector<std::string> sounds;

    void SetUp() override
    {
        ensure_allegro();
        editor_journal.folder = journals.path();
        event_list_entry      = &events;
        clip_list_entry       = &clips;
        events.h = clips.h = 152;
        for (int i = 0; i < SOUNDS; i++) {
            SAMPLE *spl = create_sample(i % 2 ? 16 : 8, i % 3 == 0, 8000 + i, 3 + i);
            const size_t bytes =
                static_cast<size_t>(spl->len) * (spl->stereo ? 2 : 1) * (spl->bits / 8);
            for (size_t b = 0; b < bytes; b++)
                static_cast<unsigned char *>(spl->data)[b] = static_cast<unsigned char>(i * 37 + b);
            sounds.push_back(folder.path() + "/take-" + std::to_string(i) + ".wav");
            ASSERT_TRUE(save_sample_wav(spl, sounds.back().c_str()));
            destroy_sample(spl);
        }
    }

    void TearDown() override
    {
        journal_end(&editor_journal);
        history_reset(1);
        if (current_commentary) commentary_destroy(current_commentary);
        current_commentary = nullptr;
        event_list_entry = clip_list_entry = nullptr;
        editor_journal.folder.clear();
    }

    // Journals in the folder.
    size_t journal_count()
    {
        size_t n = 0;
        for (const std::string &name : journals.entries())
            n += name.size() > 8 && name.compare(name.size() - 8, 8, ".journal") == 0;
        return n;
    }
};

// As the Tags window stores a title: the text over the field's old bytes, one step.
void store_title(const std::string &text)
{
    char before[HISTORY_TAGS_SIZE], after[HISTORY_TAGS_SIZE];
    memcpy(before, current_commentary->title, COMMENTARY_TITLE_SIZE);
    memcpy(before + COMMENTARY_TITLE_SIZE, current_commentary->author, COMMENTARY_AUTHOR_SIZE);
    memcpy(before + COMMENTARY_TITLE_SIZE + COMMENTARY_AUTHOR_SIZE, current_commentary->comment,
           COMMENTARY_COMMENT_SIZE);
    memcpy(after, before, sizeof(after));
    ustrzcpy(after, COMMENTARY_TITLE_SIZE, text.c_str());
    journal_record_tags(&editor_journal, current_commentary, after, after + COMMENTARY_TITLE_SIZE,
                        after + COMMENTARY_TITLE_SIZE + COMMENTARY_AUTHOR_SIZE);
    memcpy(current_commentary->title, after, COMMENTARY_TITLE_SIZE);
    unsaved_changes++;
    history_tags_done(before, after);
}

TEST_F(EditHistory, RandomSessionsFollowThePlainModelAndTheJournalRebuildsThem)
{
    for (int seed = 1; seed <= SEEDS; seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(static_cast<unsigned>(seed));
        auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };

        // A fresh commentary, saved under a name, as New and Save As leave it.
        if (current_commentary) commentary_destroy(current_commentary);
        current_commentary = commentary_create();
        history_reset(1);
        const std::string file = folder.path() + "/session-" + std::to_string(seed) + ".tc";
        ustrzcpy(current_file_name, sizeof(current_file_name), file.c_str());
        menu_save();

        // The model: the states of its history, where it stands, and the saved one.
        std::vector<std::string> states{fingerprint(current_commentary)};
        size_t at    = 0;
        long saved   = 0;
        auto changed = [&] {
            states.resize(at + 1);
            if (saved > static_cast<long>(at)) saved = -1;
            states.push_back(fingerprint(current_commentary));
            at++;
        };

        for (int n = 0; n < COMMANDS; n++) {
            events.d1                 = below(EVENTS);
            const COMMENTARY_EVENT &e = current_commentary->events[events.d1];
            clips.d1                  = e.voice_count ? below(e.voice_count) : 0;
            const int kind            = below(10);
            if (kind < 2 && e.voice_count < COMMENTARY_MAX_VOICES - 3) {
                std::vector<std::string> batch;
                for (int k = below(3); k >= 0; k--)
                    batch.push_back(sounds[static_cast<size_t>(below(SOUNDS))]);
                if (voice_add_files(batch)) changed();
            } else if (kind < 4 && e.voice_count) {
                voice_delete(nullptr);
                changed();
            } else if (kind == 4) {
                store_title(std::string(static_cast<size_t>(below(12)),
                                        static_cast<char>('a' + below(26))));
                changed();
            } else if (kind < 7) {
                if (history_undo()) at--;
            } else if (kind < 9) {
                if (history_redo()) at++;
            } else {
                menu_save();
                saved = static_cast<long>(at);
            }
            ASSERT_EQ(fingerprint(current_commentary), states[at]) << "command " << n;
            ASSERT_EQ(unsaved_changes == 0, saved == static_cast<long>(at)) << "command " << n;
            ASSERT_EQ(journal_count(), unsaved_changes ? 1u : 0u) << "command " << n;
            ASSERT_EQ(history_undo_count(), static_cast<int>(at));
            ASSERT_EQ(history_redo_count(), static_cast<int>(states.size() - 1 - at));
        }

        // The editor dies now: the journal brings back what it showed, on its saved file.
        if (!unsaved_changes) continue;
        journal_leave_behind(&editor_journal);
        std::vector<LEFT_JOURNAL> left = journal_find_left(journals.path());
        ASSERT_EQ(left.size(), 1u);
        int on_base = 0, partial = 0;
        COMMENTARY *rebuilt = journal_recover(&left[0], &on_base, &partial);
        ASSERT_NE(rebuilt, nullptr);
        EXPECT_EQ(on_base, 1);
        EXPECT_EQ(fingerprint(rebuilt), states[at]);
        commentary_destroy(rebuilt);
        journal_discard(&left[0]);
        journal_set_base(&editor_journal, nullptr, nullptr);
    }
}

// The samples out of the commentary are held once, by the history, and go with it.
TEST_F(EditHistory, DeletedClipsAreHeldOnceAndAddsUndoneAreNotCopied)
{
    current_commentary = commentary_create();
    history_reset(1);
    events.d1 = 0;
    ASSERT_EQ(voice_add_files(sounds), SOUNDS);
    size_t all = 0;
    for (int i = 0; i < SOUNDS; i++) {
        const SAMPLE *spl = current_commentary->events[0].voices[i].sample;
        all += static_cast<size_t>(spl->len) * (spl->stereo ? 2 : 1) * (spl->bits / 8);
    }
    EXPECT_EQ(history_held_bytes(), 0u);
    const SAMPLE *first = current_commentary->events[0].voices[0].sample;
    clips.d1            = 0;
    voice_delete(nullptr);
    ASSERT_TRUE(history_undo());
    EXPECT_EQ(current_commentary->events[0].voices[0].sample, first)
        << "the same sample comes back";
    ASSERT_TRUE(history_undo()); // the Add of all six
    EXPECT_EQ(current_commentary->events[0].voice_count, 0);
    EXPECT_EQ(history_held_bytes(), all);
    ASSERT_TRUE(history_redo());
    EXPECT_EQ(current_commentary->events[0].voices[0].sample, first);
    EXPECT_EQ(history_held_bytes(), 0u);
    // A new change forgets the Delete that could be done again; nothing is held.
    ASSERT_TRUE(history_undo());
    ASSERT_TRUE(history_redo());
    clips.d1 = 5;
    voice_delete(nullptr);
    EXPECT_GT(history_held_bytes(), 0u);
    ASSERT_TRUE(history_undo());
    EXPECT_EQ(history_held_bytes(), 0u);
    EXPECT_EQ(clips.d1, 5) << "the clip put back is selected";
}

} // namespace
