#pragma once

// A git in front of the machine's that notes what each run costs: the
// processes it took (git starts helpers of its own, such as the automatic
// maintenance after a commit) and the flushes to disk they made. Flushes are
// counted when strace is installed; without it they read as -1.
//
// Counting slows git down, so benchmarks count in a pass of their own and
// time the operations with the plain git.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/executable_lookup.hpp"
#include "support/temp_dir.hpp"

namespace brivet::bench {

class CountingGit {
public:
    struct Counts {
        double processes = 0;
        double flushes = 0;
    };

    CountingGit() {
        namespace fs = std::filesystem;
        const std::string git = find_binary("git").value().string();
        const std::string trace = (dir_ / "trace").string();
        std::string script = "#!/bin/sh\n";
        if (fs::exists("/usr/bin/strace")) {
            script += "exec /usr/bin/strace -f -qq -e trace=execve,fsync,fdatasync,sync_file_range,syncfs,sync -o \"" +
                      trace + ".$$\" '" + git + "' \"$@\"\n";
        } else {
            script += "echo 'execve = 0' >> \"" + trace + ".$$\"\nexec '" + git + "' \"$@\"\n";
            counts_flushes_ = false;
        }
        fs::create_directories(dir_ / "bin");
        std::ofstream(dir_ / "bin" / "git") << script;
        fs::permissions(dir_ / "bin" / "git", fs::perms::owner_all);
    }

    std::string search_path() const { return (dir_ / "bin").string() + ":" + brivet::search_path(); }

    // What the runs since the last call took, per operation.
    Counts take(int operations) {
        namespace fs = std::filesystem;
        Counts counts;
        for (const auto& entry : fs::directory_iterator(dir_.path())) {
            if (!entry.path().filename().string().starts_with("trace.")) continue;
            std::ifstream in(entry.path());
            for (std::string line; std::getline(in, line);) {
                // A started program; a call cut in two by another process's
                // line ends in its "resumed" half.
                if (line.find("execve") != std::string::npos && line.ends_with("= 0")) ++counts.processes;
                for (const char* flush : {"fsync(", "fdatasync(", "sync_file_range(", "syncfs(", " sync("}) {
                    if (line.find(flush) != std::string::npos) ++counts.flushes;
                }
            }
            fs::remove(entry.path());
        }
        counts.processes /= operations;
        counts.flushes = counts_flushes_ ? counts.flushes / operations : -1;
        return counts;
    }

private:
    testing::TempDir dir_;
    bool counts_flushes_ = true;
};

}  // namespace brivet::bench
