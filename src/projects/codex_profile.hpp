#pragma once

#include "common/result.hpp"
#include "platform/process.hpp"

namespace brivet::projects {

// Appends the arguments that confine a Codex run to the directory it is
// started in (read-only, or writable with ".git" kept read-only): no user
// configuration, rules, hooks, plugins, apps, approvals, login shell,
// inherited environment or web search. The command's program must already be
// an absolute path to the Codex executable; on failure nothing is appended.
Result<void> codex_project_profile(process::Command& command, bool writable);

}  // namespace brivet::projects
