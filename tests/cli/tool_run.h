// Running tarvo-commentary from the tests: command lines through the shell, with their
// statuses and what they printed.
#pragma once

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <vector>

// What one run of the tool gave.
struct ToolRun {
    int status;
    std::string out, err;
};

// The text of a file.
inline std::string file_text(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A word quoted for the shell.
inline std::string quoted(const std::string &word)
{
    std::string q = "'";
    for (char c : word)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs a shell command in folder; its exit status.
inline int shell(const std::string &folder, const std::string &command)
{
    const int status = system(("cd " + quoted(folder) + " && " + command).c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the tool with args in folder.
inline ToolRun tool(const std::string &folder, const std::vector<std::string> &args)
{
    std::string command = quoted(TARVO_TOOL_PATH);
    for (const std::string &a : args)
        command += " " + quoted(a);
    command += " > .out 2> .err";
    ToolRun r{shell(folder, command), "", ""};
    r.out = file_text(folder + "/.out");
    r.err = file_text(folder + "/.err");
    return r;
}

// Runs a shell command line in folder with the tool as "$T", under a time limit so that a
// hang shows as the status 124; standard output and error are caught unless the line sends
// them elsewhere itself.
inline ToolRun tool_line(const std::string &folder, const std::string &line)
{
    const std::string command = "T=" + quoted(TARVO_TOOL_PATH) + "; export T; timeout 60 sh -c " +
                                quoted(line) + " > .out 2> .err";
    ToolRun r{shell(folder, command), "", ""};
    r.out = file_text(folder + "/.out");
    r.err = file_text(folder + "/.err");
    return r;
}
