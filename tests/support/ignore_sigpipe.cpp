// The application ignores SIGPIPE for the whole process, so a child that
// stops reading makes a write fail instead of ending the program. The test
// and benchmark executables run the same code and do the same.

#include <csignal>

namespace {

const bool sigpipe_ignored = [] {
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}();

}  // namespace
