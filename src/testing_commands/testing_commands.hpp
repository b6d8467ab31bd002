#pragma once

namespace brivet {

class CommandTable;
struct Lifecycle;

// Commands that exist only in the build the end-to-end tests drive: they
// exercise the bridge itself (echo, events, channels, failures).
void register_testing_commands(CommandTable& table, Lifecycle& lifecycle);

// A supervised coding-agent run with a short time limit.
void register_agent_run_testing_commands(CommandTable& table);

// A watch over the window's thread: the longest time it was held between a start and a stop.
void register_window_thread_testing_commands(CommandTable& table);
// A shorter time limit for the attempts of Workspace Code jobs.
void register_chief_job_testing_commands(CommandTable& table);
// A remote run started the way the workflow agent starts one.
void register_remote_run_testing_commands(CommandTable& table);

// Files dropped on the window, as the desktop would hand them over.
void register_file_drop_testing_commands(CommandTable& table);

// The page's start marks (its time origin, first contentful paint, shell
// ready and first conversation shown), written as JSON to the file
// BRIVET_E2E_START_REPORT names: the benchmark launches the window itself,
// as a person does, where a WebDriver session would add its own wait to the
// start.
void register_start_report(Lifecycle& lifecycle);

// What the window shows, drawn by the web view into a PNG file.
void register_window_photograph_testing_commands(CommandTable& table);

}  // namespace brivet
