// tarvo-commentary: the editor's commentary files from the command line, without a display
// or a sound device.
// A console program with a plain main: Allegro must not turn it into a windowed one.
#define ALLEGRO_NO_MAGIC_MAIN
#include <CLI/CLI.hpp>
#include <allegro.h>
#include <cerrno>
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
    std::string text = "Lists, checks, changes, extracts and builds Tarvo commentary files (.tc).\n"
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
    command->add_option("--title", tags->title, "title tag (at most 127 bytes)");
    command->add_option("--author", tags->author, "author tag (at most 255 bytes)");
    command->add_option("--comment", tags->comment, "comment tag (at most 1023 bytes)");
}

// Refuses an empty folder name, as an unset shell variable gives: it would stand for "/".
const CLI::Validator FOLDER_NAMED(
    [](std::string &name) { return name.empty() ? std::string("an empty folder name") : ""; },
    "DIR");

// Adds the FILE.tc [EVENT [CLIP...]] arguments of the levels family to a command.
void add_selection(CLI::App *command, std::string *file, TOOL_SELECTION *selection)
{
    command->add_option("FILE.tc", *file, "commentary file")->required();
    command->add_option("EVENT", selection->event, "only this event: 1-10, name or slug");
    command->add_option("CLIP", selection->clips, "only these clips of the event, from 1");
}

// The command the arguments name when it is none of app's: the first argument that is no
// option; "" when that is a command or there is none.
std::string unknown_command(const CLI::App &app, const std::vector<std::string> &arguments)
{
    for (size_t i = 1; i < arguments.size(); i++) {
        if (arguments[i].empty() || arguments[i][0] == '-') continue;
        const auto named = app.get_subcommands(
            [&](const CLI::App *command) { return command->get_name() == arguments[i]; });
        return named.empty() ? arguments[i] : "";
    }
    return "";
}

// Runs the parsed command; one that runs out of memory is a failure about its file.
int run_command(const std::function<int()> &command, const std::string &file)
{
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
    app.require_subcommand(1, 1);
    // Options are the --name ones on every system: on Windows a path may start with '/', and
    // CLI11 would take it for an option of the Windows style.
    app.allow_windows_style_options(false);
    app.set_version_flag("--version", "tarvo-commentary 1.1");

    std::string file, dir, event;
    std::vector<std::string> files, sounds;
    std::vector<int> clips;
    TOOL_TAGS tags;
    bool json = false, force = false;

    CLI::App *list = app.add_subcommand("list", "print the tags and every event's clips");
    list->add_option("FILE.tc", file, "commentary file")->required();
    list->add_flag("--json", json, "print one JSON document instead of text");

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
    extract->add_option("DIR", dir, "folder to write into (made when missing)")
        ->required()
        ->check(FOLDER_NAMED);

    CLI::App *build = app.add_subcommand("build", "write a commentary from an extracted folder");
    build->add_option("DIR", dir, "folder as extract writes it")->required()->check(FOLDER_NAMED);
    build->add_option("FILE.tc", file, "commentary file to write")->required();

    CLI::App *check =
        app.add_subcommand("check", "report what the editor would drop or lose in each file");
    check->add_option("FILE.tc", files, "commentary files")->required();

    TOOL_SELECTION selection;
    TOOL_LEVELS levels_options;
    CLI::App *levels = app.add_subcommand(
        "levels", "measure loudness, peaks, silences, clipping and DC offset of every clip");
    add_selection(levels, &file, &selection);
    levels->add_flag("--json", json, "print one JSON document instead of text");
    levels->add_option("--silence", levels_options.silence,
                       "dBFS below which a value is silence (default -50)");
    levels->add_option("--tolerance", levels_options.tolerance,
                       "LU from the file's median loudness beyond which a clip is an outlier "
                       "(default 3)");

    TOOL_NORMALIZE normalize_options;
    CLI::App *normalize = app.add_subcommand(
        "normalize", "give each clip one gain so that its loudness meets the target");
    add_selection(normalize, &file, &selection);
    normalize->add_option("--target", normalize_options.target, "LUFS to reach (default -16)");
    normalize->add_option("--true-peak", normalize_options.true_peak,
                          "dBTP that no gain pushes a clip past (default -1)");
    normalize->add_flag("--no-dither", normalize_options.no_dither, "round without TPDF dither");
    normalize->add_flag("--dry-run", normalize_options.dry_run, "print the gains, write nothing");

    TOOL_TRIM trim_options;
    CLI::App *trim =
        app.add_subcommand("trim", "cut the silence at either end of each clip, keeping a margin");
    add_selection(trim, &file, &selection);
    trim->add_option("--silence", trim_options.silence,
                     "dBFS below which a value is silence (default -50)");
    trim->add_option("--keep", trim_options.keep, "ms of silence kept at either end (default 30)")
        ->check(CLI::NonNegativeNumber);
    trim->add_flag("--dry-run", trim_options.dry_run, "print the cuts, write nothing");

    // The arguments as UTF-8 whatever the system's code page: names and tag texts alike.
    const std::vector<std::string> arguments = program_arguments(argc, argv);
    const std::vector<const char *> pointers = argument_pointers(arguments);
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

    const int status = run_command(
        [&] {
            if (list->parsed()) return tool_list(file, json);
            if (make->parsed()) return tool_new(file, tags, force);
            if (tag->parsed()) return tool_tags(file, tags);
            if (add->parsed()) return tool_add(file, event, sounds);
            if (remove->parsed()) return tool_delete(file, event, clips);
            if (extract->parsed()) return tool_extract(file, dir);
            if (build->parsed()) return tool_build(dir, file);
            if (levels->parsed()) return tool_levels(file, selection, levels_options, json);
            if (normalize->parsed()) return tool_normalize(file, selection, normalize_options);
            if (trim->parsed()) return tool_trim(file, selection, trim_options);
            return tool_check(files);
        },
        file);
    return tool_finish_output(status);
}
