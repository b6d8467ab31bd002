#pragma once

// A temporary HOME for Workspace Code jobs: fake `codex` and `claude` first
// on the search path, a real git repository laid out as the application's
// source checkout, a Chief of Staff saved in the version store, owner
// messages in the conversation journal and usage reserved through real
// admission; the job commands called as the dispatcher calls them.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "agent_runs/agent_fixture.hpp"
#include "brivet_usage/commands.hpp"
#include "brivet_versions/brivet_versions.hpp"
#include "brivet_versions/store.hpp"
#include "chat_history/fixtures.hpp"
#include "chat_history/journal.hpp"
#include "chief_jobs/commands.hpp"
#include "chief_jobs/queue.hpp"
#include "chief_jobs/store.hpp"
#include "common/json.hpp"
#include "credential_session/session.hpp"
#include "support/command_runner.hpp"
#include "support/process_end.hpp"

namespace brivet::chief_jobs::testing {

using namespace ::brivet::testing;
namespace fs = std::filesystem;

inline const char* const conversation = "conversation-1";
inline const char* const chief = "brivet-chief";

// A repository that the source-checkout checks accept: the interface's
// manifest (where it has lived and where it lives), the native build
// manifest and entry source, and the installer.
inline void make_source_checkout(const fs::path& dir) {
    for (const char* marker : {"ui/package.json", "CMakeLists.txt", "src/app/run.cpp", "scripts/install-app.mjs"}) {
        write_file(dir / marker, "marker\n");
    }
    make_repository(dir);
}

inline Json scope_json(const ChatScope& scope = test_scope()) {
    return {{"workspaceId", scope.workspace_id}, {"userId", scope.user_id}, {"apiOrigin", scope.api_origin}};
}

// Reserves usage for a command-line run of the agent through the usage
// commands of `runner`; returns the permit that names the reservation.
inline Json reserve_usage(CommandRunner& runner, const std::string& request_id, const std::string& agent = "codex",
                          const std::string& brivet = chief) {
    auto reserved = runner.call("brivet_usage_reserve", {{"scope", scope_json()},
                                                         {"brivetId", brivet},
                                                         {"policy", Json::object()},
                                                         {"request",
                                                          {{"requestId", request_id},
                                                           {"action", "cli"},
                                                           {"target", agent},
                                                           {"inputTokens", 0},
                                                           {"eventType", nullptr},
                                                           {"channelId", nullptr},
                                                           {"conversationKind", nullptr},
                                                           {"event", nullptr}}}});
    EXPECT_TRUE(reserved) << reserved.error().sentence;
    return {{"scope", scope_json()}, {"brivetId", brivet}, {"requestId", request_id}};
}

class ChiefJobsTest : public ::testing::Test {
protected:
    ChiefJobsTest() {
        runner.state.manage<AgentRuns>();
        runner.state.manage<credential_session::CredentialSession>(keychain::secret_service());
        auto& repositories = runner.state.manage<brivet_versions::Repositories>();
        brivet_versions::register_commands(runner.table, repositories);
        brivet_usage::register_commands(runner.table, brivet_usage::admission_over(repositories));
        register_commands(runner.table, jobs);
        make_source_checkout(source);
        agents.home.env.set("BRIVET_DESKTOP_DIR", source.string());
        save_chief(Json{{"tools", Json::array({Json{{"tool", "codex"}}})}});
        set_attempt_time_limit(std::chrono::seconds(1800));
    }

    ~ChiefJobsTest() override {
        // The worker and the runs' supervisors report into this fixture's
        // app and registry: nothing may outlive them.
        wait_idle();
        for (const auto& run : started_runs()) wait_for_done(runner.app, run);
        set_attempt_time_limit(std::chrono::seconds(1800));
    }

    // Saves the Chief of Staff's configuration (a first save, then changes).
    void save_chief(const Json& settings) {
        Json brivet = {{"id", chief}, {"kind", "brivet"}, {"systemPrompt", "You run the workspace."}};
        for (auto it = settings.begin(); it != settings.end(); ++it) brivet[it.key()] = it.value();
        auto saved = runner.call(
            "brivet_version_save",
            {{"scope", scope_json()}, {"brivet", brivet}, {"expected", chief_revision}, {"message", "Configure"}});
        ASSERT_TRUE(saved) << saved.error().sentence;
        chief_revision = saved->at("revision").get<std::string>();
    }

    // An owner message saved in the conversation's journal.
    void owner_says(const std::string& id, const std::string& body = "Please fix the build.",
                    chat_history::MessageStatus status = chat_history::MessageStatus::Sent) {
        auto m = message(id, ++message_count, conversation);
        m.sender_id = test_scope().user_id;
        m.body = body;
        m.status = status;
        auto appended = chat_history::chat_history_append(chat_journal, test_scope(),
                                                          event("e-" + id + std::to_string(message_count), m));
        ASSERT_TRUE(appended) << appended.error().sentence;
    }

    // A usage reservation of the chief for a command-line run of the agent.
    Json reserve(const std::string& agent = "codex", const std::string& brivet = chief) {
        return reserve_usage(runner, "chief-code-" + std::to_string(++reservations), agent, brivet);
    }

    // submit_chief_job for the owner message, with the instructions for the
    // fake agent as the context (the prompt ends with it, line by line).
    Result<Json> submit(const std::string& source_id, const std::string& instructions = "write fixed.txt\n",
                        Json extra = Json::object()) {
        Json args = {{"scope", scope_json()}, {"conversationId", conversation},   {"sourceId", source_id},
                     {"chiefId", chief},      {"context", "[]\n" + instructions}, {"usage", nullptr}};
        for (auto it = extra.begin(); it != extra.end(); ++it) args[it.key()] = it.value();
        if (args["usage"].is_null()) args["usage"] = reserve(args.value("agent", std::string("codex")));
        return runner.call("submit_chief_job", args);
    }

    Result<Json> control(const std::string& source_id, const std::string& job_id, const std::string& action,
                         Json usage = nullptr) {
        return runner.call("control_chief_job", {{"scope", scope_json()},
                                                 {"conversationId", conversation},
                                                 {"sourceId", source_id},
                                                 {"chiefId", chief},
                                                 {"jobId", job_id},
                                                 {"action", action},
                                                 {"usage", usage}});
    }

    Result<Json> list() {
        return runner.call("list_chief_jobs", {{"scope", scope_json()}, {"conversationId", conversation}});
    }

    Result<Json> logs(const std::string& source_id, const std::string& job_id) {
        return runner.call("chief_job_diagnostics", {{"scope", scope_json()},
                                                     {"conversationId", conversation},
                                                     {"sourceId", source_id},
                                                     {"chiefId", chief},
                                                     {"jobId", job_id}});
    }

    // The job events of one job, in order.
    std::vector<Json> job_events(const std::string& job_id) {
        std::lock_guard lock(runner.app.mutex);
        std::vector<Json> found;
        for (const auto& [name, payload] : runner.app.events) {
            if (name == "chief-of-staff://job" && payload.value("id", "") == job_id) found.push_back(payload);
        }
        return found;
    }

    // The job's event once it shows one of the statuses (a failed test after 30 s).
    Json wait_for_status(const std::string& job_id, std::set<std::string> statuses) {
        Json found;
        bool seen = eventually_true(
            [&] {
                for (const auto& event : job_events(job_id)) {
                    if (statuses.contains(event["status"].get<std::string>())) found = event;
                }
                return !found.is_null();
            },
            std::chrono::seconds(30));
        EXPECT_TRUE(seen) << "job " << job_id << " never reached the status";
        return found;
    }

    Json wait_for_end(const std::string& job_id) {
        return wait_for_status(job_id, {"finished", "failed", "cancelled"});
    }

    void wait_idle() {
        EXPECT_TRUE(eventually_true(
            [&] {
                auto queue = jobs->queue.lock();
                return !queue || (!(*queue)->worker_running && (*queue)->pending.empty());
            },
            std::chrono::seconds(60)))
            << "the worker never went idle";
    }

    // The run ids of the attempts this process launched: the worker reported
    // them running, and each has its error log.
    std::set<std::string> started_runs() {
        std::set<std::string> runs;
        std::vector<std::pair<std::string, std::uint32_t>> running;
        {
            std::lock_guard lock(runner.app.mutex);
            for (const auto& [name, payload] : runner.app.events) {
                if (name == "chief-of-staff://job" && payload["status"] == "running") {
                    running.emplace_back(payload["id"], payload["attempt"].get<std::uint32_t>());
                }
            }
        }
        for (const auto& [id, attempt] : running) {
            if (fs::exists(attempt_paths(job_file(id), attempt).error_log)) {
                runs.insert("chief-job-" + id + "-" + std::to_string(attempt));
            }
        }
        return runs;
    }

    fs::path job_file(const std::string& job_id) {
        return path(directory(test_scope(), conversation).value(), job_id).value();
    }

    Job stored(const std::string& job_id) { return read(job_file(job_id)).value().value(); }

    AgentHome agents;
    fs::path source = agents.home / "source";
    chat_history::ChatJournal chat_journal;
    CommandRunner runner;
    std::shared_ptr<ChiefJobs> jobs = std::make_shared<ChiefJobs>(chat_journal);
    std::string chief_revision;
    int message_count = 0;
    int reservations = 0;
};

}  // namespace brivet::chief_jobs::testing
