// git-setup: the repository's git diffs .tc files through list --diff-text and merges them
// with merge.
#include <cstdio>
#include <fstream>
#include <iterator>

#include "cli/tool_common.h"
#include "platform/program_run.h"

namespace {

// The line of .gitattributes that sends .tc files to the two drivers.
constexpr char ATTRIBUTES_LINE[] = "*.tc diff=tarvo merge=tarvo";

// The configuration of the drivers: name and value. The tool is named without a folder, so
// that git finds it where the package or the installer put it.
const char *const DRIVER_SETTINGS[][2] = {
    {"diff.tarvo.textconv", "tarvo-commentary list --diff-text"},
    {"merge.tarvo.name", "Tarvo commentary merge"},
    {"merge.tarvo.driver", "tarvo-commentary merge %O %A %B --name %P"},
};

// The top folder of the git working tree around the current folder, as git finds it: the
// nearest folder upwards that holds .git (a folder, or a file in a linked worktree). Empty
// outside any.
std::filesystem::path working_tree_top()
{
    std::error_code error;
    std::filesystem::path folder = std::filesystem::current_path(error);
    if (error) return {};
    for (;;) {
        if (std::filesystem::exists(folder / ".git", error)) return folder;
        if (!folder.has_parent_path() || folder.parent_path() == folder) return {};
        folder = folder.parent_path();
    }
}

// Whether text holds line as one of its lines, blanks at either end aside.
bool has_line(const std::string &text, const std::string &line)
{
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string current = text.substr(start, end - start);
        const size_t first  = current.find_first_not_of(" \t\r");
        const size_t last   = current.find_last_not_of(" \t\r");
        if (first != std::string::npos && current.substr(first, last - first + 1) == line)
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace

// Sets the drivers in the repository's configuration through git itself, then adds the
// attributes line to .gitattributes at the top of the working tree unless it is there.
int tool_git_setup()
{
    const std::filesystem::path top = working_tree_top();
    if (top.empty())
        return fail("git-setup", "the current folder is in no git working tree; nothing set");
    for (const auto &[key, value] : DRIVER_SETTINGS) {
        const int status = run_program({"git", "config", key, value});
        if (status < 0) return fail("git-setup", "git cannot be run; is it installed?");
        if (status != 0) return fail("git-setup", std::string("git config ") + key + " failed");
        printf("git config %s \"%s\"\n", key, value);
    }

    const std::filesystem::path attributes = top / ".gitattributes";
    std::string text;
    {
        std::ifstream in(attributes, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Named from the current folder, as git names files.
    std::error_code error;
    std::filesystem::path named = std::filesystem::relative(attributes, error);
    if (error || named.empty()) named = attributes;
    const std::string shown_path = reinterpret_cast<const char *>(named.u8string().c_str());
    if (has_line(text, ATTRIBUTES_LINE)) {
        printf("%s already holds \"%s\"\n", shown(shown_path).c_str(), ATTRIBUTES_LINE);
        return TOOL_EXIT_OK;
    }
    std::ofstream out(attributes, std::ios::binary | std::ios::app);
    if (!text.empty() && text.back() != '\n') out << '\n';
    out << ATTRIBUTES_LINE << '\n';
    out.close();
    if (!out) return fail(shown_path, "cannot be written; the drivers are set, the line is not");
    printf("%s: added \"%s\" (commit it, so that everyone's git uses the drivers)\n",
           shown(shown_path).c_str(), ATTRIBUTES_LINE);
    return TOOL_EXIT_OK;
}
