// Running another program, such as git, and waiting for it.
#pragma once

#include <string>
#include <vector>

// Runs the program args[0], found as the system's shell would find it, with the arguments
// that follow, each handed over as it is (no shell sees them); its standard streams are this
// program's. Returns its exit status once it has ended, or -1 when it cannot be started.
int run_program(const std::vector<std::string> &args);
