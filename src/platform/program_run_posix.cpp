// Running a program on POSIX systems: spawned through the search path, then waited for.
#include "platform/program_run.h"

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

// posix_spawnp takes the arguments as they are; the child's status once it has exited.
int run_program(const std::vector<std::string> &args)
{
    if (args.empty()) return -1;
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t child;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return -1;
    if (!WIFEXITED(status)) return -1;
    // The shell's status for a program it could not find.
    return WEXITSTATUS(status) == 127 ? -1 : WEXITSTATUS(status);
}
