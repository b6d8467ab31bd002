#pragma once

// A Brivet with an SSH working directory on the remote-workspace tests' fake
// host (the real worker under the real python3, reached through a stand-in
// `ssh`), its saved configuration and working target as stand-ins the test
// can change, a conversation holding the request and the Brivet's reply, and
// monitors that refresh every 50 ms. The host's operations are counted, and
// the connection can be cut.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "chat_history/fixtures.hpp"
#include "chat_history/journal.hpp"
#include "common/json.hpp"
#include "remote_runs/lifecycle.hpp"
#include "remote_workspaces/remote_fixture.hpp"

namespace brivet::remote_runs::testing {

using brivet::testing::eventually;
using brivet::testing::new_run_id;
namespace fs = std::filesystem;

inline const std::string cut_connection =
    "REMOTE_TRANSPORT: SSH could not complete this request: Connection closed by remote host";

struct RunWorld {
    // Without the fake `ssh`, the test puts a real one on the HOME's search path.
    explicit RunWorld(bool fake_ssh = true, std::string alias = "fake-host")
        : host(fake_ssh),
          target(projects::WorkingTarget{Uuid::random_v4(), host.repository.string(), std::move(alias)}) {}

    brivet::testing::RemoteHome host;
    chat_history::ChatScope scope{"workspace-1", "user-1", "https://o.test"};
    std::string brivet = "ada";

    std::mutex mutex;  // guards what the monitors read below
    std::optional<projects::WorkingTarget> target;
    Json config = {{"id", "ada"}, {"tools", {{{"tool", "codex"}}, {{"tool", "claude"}}}}};

    std::atomic<int> starts{0}, polls{0}, cancels{0};
    std::atomic<bool> connection_cut{false};

    chat_history::ChatJournal chat_journal;
    brivet_versions::Repositories repositories;
    std::shared_ptr<RemoteRuns> runs = make_runs();

    ~RunWorld() { runs->stop_and_wait(); }

    RemoteRunServices services() {
        auto services = default_services(chat_journal, repositories);
        services.working_target = [this](const chat_history::ChatScope&,
                                         std::string_view) -> Result<std::optional<projects::WorkingTarget>> {
            std::lock_guard lock(mutex);
            return target;
        };
        services.current_brivet = [this](const chat_history::ChatScope&, std::string_view) -> Result<Json> {
            std::lock_guard lock(mutex);
            return config;
        };
        auto cut = [this]() -> Result<remote_workspaces::RemoteRunPoll> { return fail(cut_connection); };
        services.start_run = [this, cut](const remote_workspaces::StartRequest& request) {
            ++starts;
            return connection_cut ? cut() : remote_workspaces::start_run(request);
        };
        services.poll_run = [this, cut](std::string_view host, std::string_view run_id, std::uint64_t cursor) {
            ++polls;
            return connection_cut ? cut() : remote_workspaces::poll_run(host, run_id, cursor);
        };
        services.cancel_run = [this, cut](std::string_view host, std::string_view run_id) {
            ++cancels;
            return connection_cut ? cut() : remote_workspaces::cancel_run(host, run_id);
        };
        services.refresh_interval = std::chrono::milliseconds(50);
        services.reconnect_interval = std::chrono::milliseconds(100);
        return services;
    }

    // A new process's view of the same disk: nothing of the old one's memory.
    std::shared_ptr<RemoteRuns> make_runs() { return std::make_shared<RemoteRuns>(services()); }

    // The owner's request and the Brivet's reply that will carry the result.
    RemoteRunContext conversation(const std::string& conversation_id = "conversation-1") {
        auto request = brivet::testing::message("request-" + conversation_id, 1, conversation_id);
        auto reply = brivet::testing::message("reply-" + conversation_id, 2, conversation_id);
        reply.sender_id = brivet;
        reply.role = chat_history::MessageRole::Assistant;
        reply.reply_to_message_id = request.id;
        for (const auto& message : {request, reply}) {
            EXPECT_TRUE(chat_history::chat_history_append(chat_journal, scope,
                                                          brivet::testing::event("e-" + message.id, message)));
        }
        return {conversation_id, request.id, reply.id, std::nullopt};
    }

    RemoteStart request(const std::string& prompt, const std::string& agent = "codex") {
        std::lock_guard lock(mutex);
        return {scope,       brivet,       *target, new_run_id(),
                agent,       std::nullopt, prompt,  CodingToolAccess::WorkspaceWrite,
                std::nullopt};
    }

    fs::path path(const std::string& run_id) {
        return *record_path(default_services(chat_journal, repositories).data_dir(), scope, run_id);
    }

    SavedRun record(const std::string& run_id) {
        auto run = read_record(path(run_id));
        EXPECT_TRUE(run) << run.error().sentence;
        return run ? *run : SavedRun{};
    }

    // The record once the condition holds (a failed test after 30 s).
    SavedRun wait_for(const std::string& run_id, const std::function<bool(const SavedRun&)>& condition) {
        SavedRun last;
        bool held = eventually([&] {
            auto run = read_record(path(run_id));
            if (!run) return false;
            last = *run;
            return condition(last);
        });
        EXPECT_TRUE(held) << "the run stayed " << last.view.status;
        return last;
    }
    SavedRun wait_until_settled(const std::string& run_id) {
        return wait_for(run_id, [](const SavedRun& run) { return terminal(run.view.status); });
    }
};

// A Codex event stream line for the fake agent to print.
inline std::string codex_says(const std::string& text) {
    return "say " + Json({{"type", "item.completed"}, {"item", {{"type", "agent_message"}, {"text", text}}}}).dump() +
           "\n";
}

inline std::string claude_says(const std::string& text) {
    return "say " +
           Json({{"type", "assistant"}, {"message", {{"content", {{{"type", "text"}, {"text", text}}}}}}}).dump() +
           "\n";
}

}  // namespace brivet::remote_runs::testing
