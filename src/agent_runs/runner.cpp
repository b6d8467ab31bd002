#include "agent_runs/runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "agent_runs/coordination.hpp"
#include "agent_runs/line_queue.hpp"
#include "agent_runs/output_lines.hpp"
#include "agent_runs/result_capture.hpp"
#include "agent_runs/run_commits.hpp"
#include "common/json.hpp"
#include "common/utf8.hpp"
#include "ipc/app_handle.hpp"
#include "model_setup/provider_keys.hpp"
#include "platform/child_environment.hpp"
#include "platform/executable_lookup.hpp"
#include "platform/log.hpp"
#include "platform/process_info.hpp"

#include <spdlog/spdlog.h>

namespace brivet::agent_runs {
namespace {

// The supervisor wakes every tick to hand waiting lines to the page, and
// checks the process every third tick.
constexpr auto tick = std::chrono::milliseconds(40);
constexpr int ticks_per_poll = 3;
constexpr int polls_per_stop_check = 8;
// At most this many lines per tick reach the page: 50,000 a second, which the
// page follows without falling behind; a faster run loses its oldest waiting lines.
constexpr std::size_t lines_per_tick = 2'000;
constexpr std::size_t stderr_log_budget = 65536;
constexpr std::size_t read_buffer_size = 8192;
// What is still read once the agent has ended: everything it wrote before its
// end (a pipe holds far less), but not a flood from whatever outlived it.
constexpr std::size_t drain_after_end = 1024 * 1024;

struct StreamReader {
    std::string run_id;
    std::string stream;  // "stdout" or "stderr"
    UniqueFd pipe;
    UniqueFd log_file;
    UniqueFd capture_file;
    int agent_ended = -1;  // readable (at end of file) once the supervisor has seen the agent end
    std::shared_ptr<LineQueue> lines;
};

void write_ignoring_errors(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Reads until end of file, or until the agent has ended and what it wrote is
// read: a process that escaped the agent's group may hold the pipe open for
// ever. Whatever happens to a line, the child never blocks on a full pipe.
void read_stream(StreamReader reader) {
    LineSplitter lines;
    LogBudget log_budget(stderr_log_budget);
    auto on_line = [&](std::string_view line) {
        if (utf8::is_blank(line)) return;
        std::string_view logged;
        if (reader.log_file && log_budget.take(line, logged)) {
            write_ignoring_errors(reader.log_file.get(), std::string(logged) + "\n");
        }
        if (reader.capture_file) {
            if (auto captured = capture_terminal_result(reader.capture_file.get(), line); !captured) {
                log::module("agent_runs")
                    ->error("Could not capture supervised result for {}: {}", reader.run_id, captured.error());
            }
        }
        // Events carry text: bytes that are not UTF-8 arrive as U+FFFD.
        reader.lines->add(reader.stream, utf8::lossy(line));
    };
    char buffer[read_buffer_size];
    int flags = ::fcntl(reader.pipe.get(), F_GETFL);
    if (flags >= 0) ::fcntl(reader.pipe.get(), F_SETFL, flags | O_NONBLOCK);
    // Reads what is there; false at end of file or on an error.
    auto read_available = [&](std::size_t budget) {
        while (budget > 0) {
            ssize_t got = ::read(reader.pipe.get(), buffer, std::min(sizeof buffer, budget));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
            if (got <= 0) return false;
            budget -= static_cast<std::size_t>(got);
            lines.feed(std::string_view(buffer, static_cast<std::size_t>(got)), on_line);
        }
        return true;
    };
    while (true) {
        struct pollfd watched[2] = {{reader.pipe.get(), POLLIN, 0}, {reader.agent_ended, POLLIN, 0}};
        int ready = ::poll(watched, reader.agent_ended >= 0 ? 2 : 1, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) break;
        if (watched[1].revents != 0) {
            read_available(drain_after_end);
            break;
        }
        if (watched[0].revents != 0 && !read_available(sizeof buffer * 8)) break;
    }
    lines.finish(on_line);
}

void write_stdin(UniqueFd pipe, std::string text) {
    write_ignoring_errors(pipe.get(), text);
    // Closing tells the agent the prompt is complete.
}

// Hands up to `count` waiting lines to the page, in order.
void emit_lines(AppHandle& app, const std::string& run_id, LineQueue& lines, std::size_t count) {
    for (auto& line : lines.take(count)) {
        Json payload = Json::object();
        payload["runId"] = run_id;
        payload["stream"] = std::move(line.stream);
        payload["line"] = std::move(line.text);
        app.emit("chief-of-staff://line", payload);
    }
}

struct Supervision {
    std::string run_id;
    std::shared_ptr<RunProcess> process;
    pid_t pid = -1;
    std::vector<std::thread> readers;
    std::optional<RunTracking> tracking;
    DirtySnapshot snapshot;
    std::vector<struct stat> output_pipes;
    UniqueFd agent_ended_read;   // the readers watch it
    UniqueFd agent_ended_write;  // closed once the agent has ended
    std::shared_ptr<LineQueue> lines;
};

// Kills the run: its whole process group when it leads one (the process
// itself when the group cannot be signalled). Skipped when the lock is broken.
void kill_run(RunProcess& process) {
    auto child = process.lock();
    if (!child) return;
    if ((*child)->ended) return;
    if ((*child)->group_leader) {
        (*child)->child.signal_group(SIGKILL);
    } else {
        ::kill((*child)->child.pid(), SIGKILL);
    }
}

// A job's runs and the panel's coordinated runs lead a process group of
// their own, so a stop, a time limit or a cancel reaches everything the
// agent started; other runs stay in ours.
bool leads_own_group(const std::optional<RunTracking>& tracking) {
    return tracking && (tracking->supervised || tracking->coordinated);
}

std::vector<std::string> commit_paths(const RunTracking& tracking, std::vector<std::string> paths) {
    if (!tracking.coordinated) return paths;
    // The run's own coordination files were written before the snapshot, so
    // they never show as changed; they belong in the commit when dirty.
    auto dirty = project_dirty_paths(tracking.repository);
    for (std::string_view own : {".brivet/agents/PROTOCOL.md", ".brivet/agents/.gitignore"}) {
        bool is_dirty = std::find(dirty.begin(), dirty.end(), own) != dirty.end();
        if (is_dirty && std::find(paths.begin(), paths.end(), own) == paths.end()) paths.emplace_back(own);
    }
    return paths;
}

void supervise(AppHandle& app, AgentRuns& runs, Supervision run) {
    auto started = std::chrono::steady_clock::now();
    bool supervised = run.tracking && run.tracking->supervised;
    bool group_leader = leads_own_group(run.tracking);
    AgentDone done;
    done.run_id = run.run_id;
    std::optional<process::ExitStatus> status;
    for (int ticks = 0, polls = 0;; ++ticks) {
        emit_lines(app, run.run_id, *run.lines, lines_per_tick);
        if (ticks % ticks_per_poll != 0) {
            std::this_thread::sleep_for(tick);
            continue;
        }
        ++polls;
        std::expected<std::optional<process::ExitStatus>, std::string> checked;
        {
            auto child = run.process->lock();
            if (!child) {
                done.error = "Process lock poisoned";
                break;
            }
            checked = (*child)->check();
        }
        if (!checked) {
            done.error = checked.error();
            break;
        }
        if (*checked) {
            status = **checked;
            break;
        }
        if (!done.stopped_by) {
            if (supervised && std::chrono::steady_clock::now() - started >= run.tracking->supervised->time_limit) {
                done.stopped_by = std::string(time_limit_reason);
                kill_run(*run.process);
            } else if (polls % polls_per_stop_check == 0 && run.tracking && run.tracking->coordinated) {
                if (auto reason = stop_requested(run.tracking->repository, run.run_id)) {
                    done.stopped_by = std::move(*reason);
                    kill_run(*run.process);
                }
            }
        }
        std::this_thread::sleep_for(tick);
    }
    if (group_leader) {
        // No descendant of the agent may outlive it, whatever became of the
        // leader. One that left the group (a new session) is still known by
        // the output pipes it inherited.
        if (run.process->lock()) ::kill(-run.pid, SIGKILL);
        for (const auto& pipe : run.output_pipes) {
            for (pid_t escaped : process::processes_holding_pipe(pipe)) ::kill(escaped, SIGKILL);
        }
    }
    // The run ends with its agent: the readers take what it wrote and stop,
    // whoever else still holds the pipes.
    run.agent_ended_write.reset();
    for (auto& reader : run.readers) reader.join();
    // Every line goes before the done event, at the same pace.
    while (true) {
        emit_lines(app, run.run_id, *run.lines, lines_per_tick);
        if (run.lines->empty()) break;
        std::this_thread::sleep_for(tick);
    }
    runs.remove(run.run_id, run.process);

    if (!done.error && status) done.code = status->code;
    if (run.tracking) {
        const RunTracking& tracking = *run.tracking;
        done.changed_files = changes_since(tracking.repository, run.snapshot,
                                           tracking.dirty_paths ? tracking.dirty_paths : project_dirty_paths);
        if (tracking.coordinated) {
            finish_agent_run(tracking.repository, run.run_id, outcome_word(done), done.code, done.stopped_by);
        }
        if (!done.stopped_by && tracking.commit_message && done.code == 0 && !done.changed_files.empty()) {
            auto committed = commit_changes(tracking.repository, commit_paths(tracking, done.changed_files),
                                            *tracking.commit_message);
            if (committed) {
                done.commit = std::move(*committed);
            } else {
                done.commit_error = committed.error();
            }
        }
    }
    if (supervised) {
        try {
            run.tracking->supervised->done.set_value(done);
        } catch (const std::future_error&) {
            // The worker has gone; nobody waits for this outcome.
        }
    }
    app.emit("chief-of-staff://done", done_payload(done));
}

}  // namespace

Json done_payload(const AgentDone& done) {
    auto optional_text = [](const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); };
    Json payload = Json::object();
    payload["runId"] = done.run_id;
    payload["code"] = done.code ? Json(*done.code) : Json(nullptr);
    payload["error"] = optional_text(done.error);
    Json changed = Json::array();
    for (const auto& path : done.changed_files) changed.push_back(path);
    payload["changedFiles"] = std::move(changed);
    payload["commit"] = optional_text(done.commit);
    payload["commitError"] = optional_text(done.commit_error);
    payload["stoppedBy"] = optional_text(done.stopped_by);
    return payload;
}

std::string_view outcome_word(const AgentDone& done) {
    if (done.stopped_by) return "stopped";
    return done.code == 0 ? "done" : "failed";
}

Result<std::string> spawn_streaming(AppHandle& app, AgentRuns& runs, process::Command command,
                                    std::optional<std::string> stdin_text, std::optional<RunTracking> tracking,
                                    const std::string& run_id, std::string_view label) {
    if (!command.env) command.env = process::child_environment({});
    process::set_variable(*command.env, "PATH", search_path());
    process::set_variable(*command.env, "NO_COLOR", "1");
    process::set_variable(*command.env, "FORCE_COLOR", "0");
    command.stdin_mode = stdin_text ? process::Stdio::Pipe : process::Stdio::Null;
    command.stdout_mode = process::Stdio::Pipe;
    command.stderr_mode = process::Stdio::Pipe;

    DirtySnapshot snapshot;
    if (tracking) {
        snapshot =
            dirty_snapshot(tracking->repository, tracking->dirty_paths ? tracking->dirty_paths : project_dirty_paths);
    }
    command.new_process_group = leads_own_group(tracking);

    auto started = process::spawn(command);
    // The environment may hold provider keys: they live no longer than needed.
    model_setup::wipe_environment(command);
    if (!started) return fail("Failed to start " + std::string(label) + ": " + started.error());

    UniqueFd input = std::move(started->stdin_pipe());
    UniqueFd output = std::move(started->stdout_pipe());
    UniqueFd errors = std::move(started->stderr_pipe());
    pid_t pid = started->pid();
    bool ends_with_app = tracking && tracking->coordinated;
    auto process =
        std::make_shared<RunProcess>(RunChild(std::move(*started), command.new_process_group, ends_with_app));

    if (stdin_text) std::thread(write_stdin, std::move(input), std::move(*stdin_text)).detach();
    // A run that cannot be registered could be neither steered nor
    // cancelled: dropping its handle kills and reaps it.
    TRY(runs.insert(run_id, process));

    auto lines = std::make_shared<LineQueue>();
    StreamReader out_reader{run_id, "stdout", std::move(output), {}, {}, -1, lines};
    StreamReader err_reader{run_id, "stderr", std::move(errors), {}, {}, -1, lines};
    if (tracking && tracking->supervised) {
        out_reader.capture_file = std::move(tracking->supervised->result_file);
        err_reader.log_file = std::move(tracking->supervised->stderr_log);
    }
    Supervision supervision{run_id, process, pid, {}, std::move(tracking), std::move(snapshot), {}, {}, {}, lines};
    for (const auto* reader : {&out_reader, &err_reader}) {
        struct stat pipe {};
        if (::fstat(reader->pipe.get(), &pipe) == 0) supervision.output_pipes.push_back(pipe);
    }
    int agent_ended[2];
    if (::pipe2(agent_ended, O_CLOEXEC) == 0) {
        supervision.agent_ended_read = UniqueFd(agent_ended[0]);
        supervision.agent_ended_write = UniqueFd(agent_ended[1]);
        out_reader.agent_ended = err_reader.agent_ended = agent_ended[0];
    }
    supervision.readers.emplace_back(read_stream, std::move(out_reader));
    supervision.readers.emplace_back(read_stream, std::move(err_reader));
    std::thread(supervise, std::ref(app), std::ref(runs), std::move(supervision)).detach();
    return run_id;
}

void stop_runs_ending_with_app(AgentRuns& runs) {
    auto processes = runs.processes();
    if (!processes) return;
    for (const auto& process : *processes) {
        bool ends_with_app = false;
        if (auto child = process->lock()) ends_with_app = (*child)->ends_with_app;
        if (ends_with_app) kill_run(*process);
    }
}

Result<void> cancel_local_agent(AgentRuns& runs, std::string_view run_id) {
    auto found = TRY(runs.find(run_id));
    if (!found) return {};
    auto child = found->lock();
    if (!child) return fail("poisoned lock: another task failed inside");
    auto ended = (*child)->check();
    if (!ended) return fail(ended.error());
    if (*ended) return {};
    pid_t pid = (*child)->child.pid();
    if ((*child)->group_leader && ::kill(-pid, SIGKILL) == 0) return {};
    if (::kill(pid, SIGKILL) != 0) return fail(std::strerror(errno));
    return {};
}

}  // namespace brivet::agent_runs
