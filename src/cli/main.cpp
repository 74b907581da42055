// tarvo-commentary: the editor's commentary files from the command line, without a display
// or a sound device.
// A console program with a plain main: Allegro must not turn it into a windowed one.
#define ALLEGRO_NO_MAGIC_MAIN
#include <CLI/CLI.hpp>
#include <allegro.h>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>

#include "cli/commentary_tool.h"
#include "import/sound_import.h"
#include "platform/console_output.h"
#include "platform/file_access.h"
#include "platform/program_arguments.h"

namespace {

// What the tool tells about itself under --help.
std::string tool_description()
{
    // The description holds for every build; the note on formats is added only when the import
    // reports no libsndfile, so --help names just the sound files this build can take.
    std::string text =
        "Lists, checks, changes, extracts, builds, compares and merges Tarvo commentary "
        "files (.tc).\n"
        "EVENT is 1-10, an event's name in any letter case (\"water hazard\") or "
        "its slug (water-hazard); CLIP is a clip's number as \"Voice N\" shows it.";
    if (!sound_import_has_libsndfile())
        text += "\nThis build takes the editor's WAV files only (8- or 16-bit PCM); it has no "
                "libsndfile for FLAC, Ogg Vorbis, AIFF or other WAV files.";
    return text;
}

// Adds the three tag options to a command.
void add_tag_options(CLI::App *command, TOOL_TAGS *tags)
{
    // These options only fill the optionals, and an option left out stays empty so the command
    // keeps that stored tag; the lengths are checked later by set_tags against the real field
    // sizes, which keep room for a closing zero.
    command->add_option("--title", tags->title, "title tag (at most 127 bytes)");
    command->add_option("--author", tags->author, "author tag (at most 255 bytes)");
    command->add_option("--comment", tags->comment, "comment tag (at most 1023 bytes)");
}

// Refuses an empty folder name, as an unset shell variable gives: it would stand for "/".
const CLI::Validator FOLDER_NAMED(
    [](std::string &name) { return name.empty() ? std::string("an empty folder name") : ""; },
    "DIR");

// A number from low to high in unit, for the options of the levels family: nan, the
// infinities and anything outside are refused with the option's range.
CLI::Validator in_range(double low, double high, const char *unit)
{
    // The bounds used here give short text, such as "a number from -120 to 0 (dBFS)" for
    // in_range(-120, 0, "dBFS"); snprintf would cut a longer one rather than overrun the buffer.
    char range[96];
    snprintf(range, sizeof(range), "a number from %g to %g (%s)", low, high, unit);
    const std::string wanted = range;
    // The lambda captures by value, so low, high and the range text stay valid after in_range
    // returns and CLI11 runs the check later.
    return CLI::Validator(
        [=](std::string &text) {
            char *end      = nullptr;
            // strtod alone would take "-20dB" as -20 and "" as 0; requiring text to be nonempty
            // and end to reach the terminator refuses both, and isfinite refuses nan and inf.
            const double x = strtod(text.c_str(), &end);
            const bool good =
                !text.empty() && *end == 0 && std::isfinite(x) && x >= low && x <= high;
            // An empty string accepts the value. For "--silence -130", x is below low, so the
            // message reads "takes a number from -120 to 0 (dBFS), not -130".
            return good ? std::string() : "takes " + wanted + ", not " + text;
        },
        range);
}

// Adds the FILE.tc [EVENT [CLIP...]] arguments of the levels family to a command.
void add_selection(CLI::App *command, std::string *file, TOOL_SELECTION *selection)
{
    // Only FILE.tc is required; without EVENT the selection stays empty and covers every event,
    // and without CLIP it covers every clip of the event.
    command->add_option("FILE.tc", *file, "commentary file")->required();
    command->add_option("EVENT", selection->event, "only this event: 1-10, name or slug");
    command->add_option("CLIP", selection->clips, "only these clips of the event, from 1");
}

// The command the arguments name when it is none of app's: the first argument that is no
// option; "" when that is a command or there is none.
std::string unknown_command(const CLI::App &app, const std::vector<std::string> &arguments)
{
    // The loop starts at 1 to pass the program's name and skips options and empty arguments. It
    // returns at the first other argument: for "lsit x.tc" that is "lsit", which no command bears,
    // so "lsit" comes back.
    for (size_t i = 1; i < arguments.size(); i++) {
        if (arguments[i].empty() || arguments[i][0] == '-') continue;
        const auto named = app.get_subcommands(
            [&](const CLI::App *command) { return command->get_name() == arguments[i]; });
        // Only the first argument that is no option is judged; later ones such as file names are
        // left to the parse.
        return named.empty() ? arguments[i] : "";
    }
    return "";
}

// Runs the parsed command; one that runs out of memory is a failure about its file.
int run_command(const std::function<int()> &command, const std::string &file)
{
    // Only std::bad_alloc becomes a message here, naming the shared file variable; for check and
    // git-setup that variable is never bound and stays empty.
    try {
        return command();
    } catch (const std::bad_alloc &) {
        return tool_out_of_memory(file);
    }
}

} // namespace

// Parses the command line, starts Allegro without a display and runs the command.
int main(int argc, char **argv)
{
    // Messages and errors in any script on a Windows console.
    console_output_start();
    CLI::App app(tool_description(), "tarvo-commentary");
    // Exactly one command is required, so none or two end in a parse error and the usage status.
    app.require_subcommand(1, 1);
    // Options are the --name ones on every system: on Windows a path may start with '/', and
    // CLI11 would take it for an option of the Windows style.
    app.allow_windows_style_options(false);
    app.set_version_flag("--version", "tarvo-commentary 1.1");

    // Only one command is ever parsed, so the commands share these variables: merge puts BASE into
    // dir and OURS into file, and diff puts OLD into file.
    std::string file, dir, event;
    std::vector<std::string> files, sounds;
    std::vector<int> clips;
    TOOL_TAGS tags;
    // json is bound by list, diff and levels alike; only the parsed command's flag can set it.
    bool json = false, force = false;

    CLI::App *list = app.add_subcommand("list", "print the tags and every event's clips");
    list->add_option("FILE.tc", file, "commentary file")->required();
    list->add_flag("--json", json, "print one JSON document instead of text");
    bool diff_text = false;
    list->add_flag("--diff-text", diff_text,
                   "print the tags and one line per clip with its content's hash, for git's "
                   "textconv");
    // Giving both flags is a parse error, so the dispatch below never meets both set.
    list->get_option("--json")->excludes("--diff-text");

    CLI::App *make = app.add_subcommand("new", "write an empty commentary with the given tags");
    make->add_option("FILE.tc", file, "commentary file to make")->required();
    add_tag_options(make, &tags);
    make->add_flag("--force", force, "replace a file that exists");

    CLI::App *tag = app.add_subcommand("tags", "print the tags, or set the ones given");
    tag->add_option("FILE.tc", file, "commentary file")->required();
    add_tag_options(tag, &tags);

    CLI::App *add = app.add_subcommand("add", "append sound files to an event, in order");
    add->add_option("FILE.tc", file, "commentary file")->required();
    add->add_option("EVENT", event, "event: 1-10, name or slug")->required();
    add->add_option("SOUND", sounds, "sound files")->required();

    CLI::App *remove = app.add_subcommand("delete", "remove clips of an event by number");
    remove->add_option("FILE.tc", file, "commentary file")->required();
    remove->add_option("EVENT", event, "event: 1-10, name or slug")->required();
    remove->add_option("CLIP", clips, "clip numbers, from 1")->required();

    CLI::App *extract = app.add_subcommand(
        "extract", "write DIR/commentary.json and one WAV file per clip, as stored");
    extract->add_option("FILE.tc", file, "commentary file")->required();
    // FOLDER_NAMED refuses an empty DIR before anything is written or read.
    extract->add_option("DIR", dir, "folder to write into (made when missing)")
        ->required()
        ->check(FOLDER_NAMED);

    CLI::App *build = app.add_subcommand("build", "write a commentary from an extracted folder");
    build->add_option("DIR", dir, "folder as extract writes it")->required()->check(FOLDER_NAMED);
    build->add_option("FILE.tc", file, "commentary file to write")->required();

    CLI::App *check =
        app.add_subcommand("check", "report what the editor would drop or lose in each file");
    check->add_option("FILE.tc", files, "commentary files")->required();

    std::string other, theirs, out, name;
    CLI::App *diff = app.add_subcommand(
        "diff",
        "print the tags and clips removed, added, changed and moved from one file to another");
    diff->footer("Clips are known by their format and sound: the same sound stored again is the "
                 "same clip. Exit status 0 for the same commentary, 1 when they differ, 2 on "
                 "trouble.");
    // OLD goes into file, so an out-of-memory failure during diff names the old file.
    diff->add_option("OLD.tc", file, "commentary file before")->required();
    diff->add_option("NEW.tc", other, "commentary file after")->required();
    diff->add_flag("--json", json, "print one JSON document instead of text");

    CLI::App *merge =
        app.add_subcommand("merge", "merge the changes from BASE to THEIRS into OURS; git's merge "
                                    "driver as merge %O %A %B --name %P");
    merge->footer(
        "A tag changed on one side takes that side's text. Per event, a clip removed on one "
        "side and untouched on the other goes, clips added on either side are kept (at one "
        "place ours first), a clip added on both sides comes once. Conflicts keep ours and are "
        "named: a tag changed on both sides, an event over 64 clips, orders changed on both "
        "sides, a clip changed on one side and removed or changed on the other. A side that "
        "does not read whole is refused. Exit status 0 merged, 1 merged with conflicts, 2 "
        "nothing merged.");
    // BASE is kept in dir, which no other binding of merge uses.
    merge->add_option("BASE.tc", dir, "the common ancestor (an empty file: none)")->required();
    merge->add_option("OURS.tc", file, "our side, and the result unless -o")->required();
    merge->add_option("THEIRS.tc", theirs, "their side")->required();
    // Without -o, out stays empty and is passed to tool_merge as such.
    merge->add_option("-o,--output", out, "write the result here, leaving OURS alone");
    merge->add_option("--name", name, "the file's name in messages (git's %P)");

    CLI::App *git_setup =
        app.add_subcommand("git-setup", "let git diff and merge .tc files with this tool");
    git_setup->footer("Sets the diff driver \"tarvo\" (textconv: list --diff-text) and the merge "
                      "driver \"tarvo\" (merge %O %A %B --name %P) in the repository's "
                      "configuration, and adds \"*.tc diff=tarvo merge=tarvo\" to .gitattributes "
                      "at the top of the working tree.");

    // One selection serves levels, normalize and trim, since only one of them parses.
    TOOL_SELECTION selection;
    TOOL_LEVELS levels_options;
    CLI::App *levels = app.add_subcommand(
        "levels", "measure loudness, peaks, silences, clipping and DC offset of every clip");
    add_selection(levels, &file, &selection);
    levels->add_flag("--json", json, "print one JSON document instead of text");
    // An out-of-range value fails the parse with the usage status before the file is opened.
    levels
        ->add_option("--silence", levels_options.silence,
                     "dBFS below which a value is silence (default -50)")
        ->check(in_range(-120, 0, "dBFS"));
    levels
        ->add_option("--tolerance", levels_options.tolerance,
                     "LU from the file's median loudness beyond which a clip is an outlier "
                     "(default 3)")
        ->check(in_range(0, 100, "LU"));

    TOOL_NORMALIZE normalize_options;
    CLI::App *normalize = app.add_subcommand(
        "normalize", "give each clip one gain so that its loudness meets the target");
    add_selection(normalize, &file, &selection);
    normalize->add_option("--target", normalize_options.target, "LUFS to reach (default -16)")
        ->check(in_range(-70, 0, "LUFS"));
    normalize
        ->add_option("--true-peak", normalize_options.true_peak,
                     "dBTP that no gain pushes a clip past (default -1)")
        ->check(in_range(-70, 0, "dBTP"));
    normalize->add_flag("--no-dither", normalize_options.no_dither, "round without TPDF dither");
    normalize->add_flag("--dry-run", normalize_options.dry_run, "print the gains, write nothing");

    TOOL_TRIM trim_options;
    CLI::App *trim =
        app.add_subcommand("trim", "cut the silence at either end of each clip, keeping a margin");
    add_selection(trim, &file, &selection);
    trim->add_option("--silence", trim_options.silence,
                     "dBFS below which a value is silence (default -50)")
        ->check(in_range(-120, 0, "dBFS"));
    // keep runs from 0 to 60000 ms; negative or nan margins are refused here.
    trim->add_option("--keep", trim_options.keep, "ms of silence kept at either end (default 30)")
        ->check(in_range(0, 60000, "ms"));
    trim->add_flag("--dry-run", trim_options.dry_run, "print the cuts, write nothing");

    // The arguments as UTF-8 whatever the system's code page: names and tag texts alike.
    const std::vector<std::string> arguments = program_arguments(argc, argv);
    const std::vector<const char *> pointers = argument_pointers(arguments);
    // The unknown command is looked for before parsing, so a mistyped command gets its own message
    // and the usage status rather than CLI11's error.
    const std::string unknown                = unknown_command(app, arguments);
    if (!unknown.empty()) {
        fprintf(stderr,
                "tarvo-commentary: unknown command '%s'\nRun 'tarvo-commentary --help' for the "
                "commands.\n",
                unknown.c_str());
        return TOOL_EXIT_USAGE;
    }
    try {
        app.parse(static_cast<int>(pointers.size()), pointers.data());
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        fprintf(stderr, "tarvo-commentary: %s\nRun 'tarvo-commentary --help' for the commands.\n",
                e.what());
        return TOOL_EXIT_USAGE;
    }

    // Packfiles, samples and the text format; no display, no sound, no input.
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        fprintf(stderr, "tarvo-commentary: Allegro cannot start\n");
        return TOOL_EXIT_FAILURE;
    }
    use_native_file_names();

    // The lambda tests the commands one by one and runs the first parsed; with exactly one
    // required, one test matches.
    const int status = run_command(
        [&] {
            if (list->parsed()) return diff_text ? tool_diff_text(file) : tool_list(file, json);
            if (diff->parsed()) return tool_diff(file, other, json);
            if (merge->parsed()) return tool_merge(dir, file, theirs, out, name);
            if (git_setup->parsed()) return tool_git_setup();
            if (make->parsed()) return tool_new(file, tags, force);
            if (tag->parsed()) return tool_tags(file, tags);
            if (add->parsed()) return tool_add(file, event, sounds);
            if (remove->parsed()) return tool_delete(file, event, clips);
            if (extract->parsed()) return tool_extract(file, dir);
            if (build->parsed()) return tool_build(dir, file);
            if (levels->parsed()) return tool_levels(file, selection, levels_options, json);
            if (normalize->parsed()) return tool_normalize(file, selection, normalize_options);
            if (trim->parsed()) return tool_trim(file, selection, trim_options);
            // Reached only when none above parsed, which leaves check as the one command.
            return tool_check(files);
        },
        file);
    // A failed write to standard output turns even a successful status into the failure one.
    return tool_finish_output(status);
}
