// Every unit test's recovery journals go to a scratch folder, never to the user's own: the
// commands the tests run record their changes as the editor's do.
#include <gtest/gtest.h>

#include <string>

#include "document/editor_state.h"
#include "temp_folder.h"

namespace {

// Points the journal at a fresh folder for the whole run and removes it at the end.
class JournalScratch : public ::testing::Environment {
  public:
    void SetUp() override
    {
        folder_               = make_temp_folder("tarvo-journals");
        editor_journal.folder = folder_;
    }
    void TearDown() override
    {
        journal_end(&editor_journal);
        editor_journal.folder.clear();
        remove_temp_folder(folder_);
    }

  private:
    std::string folder_;
};

::testing::Environment *const journal_scratch =
    ::testing::AddGlobalTestEnvironment(new JournalScratch);

} // namespace
