#pragma once

// Running a usage script: the admission context goes to the script's
// standard input as one line of JSON, the script answers with one decision
// object on its standard output. The run is contained: a fresh private
// directory, a cleared environment, a process group of its own, capped
// streams and a time limit, and every way out kills the group and removes
// the directory.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_fwd.hpp"
#include "common/result.hpp"
#include "usage_scripts/script.hpp"

namespace brivet::usage_scripts {

// The script's decision, or the one sentence that refuses the request.
// Blocks the calling thread for at most the script's time limit plus the
// set-up and the final kill; it never waits on a pipe.
Result<ScriptDecision> run(const UsageScript& script, const Json& context);

// The script file's name for an interpreter: "policy.mjs" for node and
// nodejs, "policy.py" for a stem beginning with "python", else "policy.script".
std::string script_file_name(const std::filesystem::path& interpreter);

// The child's environment: PATH set to `search_path`, then the passed-through
// variables (HOME, USERPROFILE, TMPDIR, TEMP, TMP, LANG, LC_ALL, SYSTEMROOT,
// WINDIR, PATHEXT) that are set in ours; nothing else.
std::vector<std::string> child_environment(std::string_view search_path);

}  // namespace brivet::usage_scripts
