#pragma once

// The id of a process that has ended, for leftovers named after the process
// that made them.

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace brivet::testing {

inline pid_t pid_of_an_ended_process() {
    pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

}  // namespace brivet::testing
