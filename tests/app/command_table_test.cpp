// The published command table: every command the interface may call, whether
// it runs on the main thread, and the JSON argument keys it reads, in order.
// Each registered command must match its row, so a module cannot drift from
// what the interface sends. Commands not built yet are simply absent.

#include <gtest/gtest.h>

#include <set>

#include "app/command_table.hpp"
#include "app/lifecycle.hpp"
#include "app/modules.hpp"

namespace brivet {
namespace {

struct ExpectedCommand {
    std::string name;
    CommandKind kind;
    std::vector<ArgumentSpec> arguments;
};

const std::vector<ExpectedCommand>& published_table() {
    static const std::vector<ExpectedCommand> table = {
        {"app_info", CommandKind::Sync, {}},
        {"task_notification_permission", CommandKind::Async, {"request"}},
        {"send_task_notification", CommandKind::Async, {"id", "conversationId", "title", "body"}},
        {"take_task_notification_activations", CommandKind::Sync, {}},
        {"open_task_notification_settings", CommandKind::Async, {}},
        {"brivet_cli_listen", CommandKind::Sync, {"onRequest"}},
        {"brivet_cli_reply", CommandKind::Sync, {"id", "reply"}},
        {"brivet_versions_sync", CommandKind::Async, {"scope", "brivets"}},
        {"brivet_version_history", CommandKind::Async, {"scope", "id"}},
        {"brivet_version_restore", CommandKind::Async, {"scope", "id", "commit", "expected"}},
        {"brivet_version_save", CommandKind::Async, {"scope", "brivet", "expected", "message"}},
        {"brivet_git_status", CommandKind::Async, {}},
        {"chat_history_append", CommandKind::Sync, {"scope", "event"}},
        {"chat_history_read", CommandKind::Sync, {"scope", "conversationId"}},
        {"chat_history_previews", CommandKind::Sync, {"scope"}},
        {"chat_history_delete_batch", CommandKind::Sync, {"scope", "events"}},
        {"runtime_events_read", CommandKind::Sync, {"scope"}},
        {"runtime_event_append", CommandKind::Sync, {"scope", "event"}},
        {"media_save", CommandKind::Async, {"purpose", "ownerKey", "dataUrl"}},
        {"media_delete", CommandKind::Async, {"purpose", "ownerKey", "id", "mimeType"}},
        {"media_path", CommandKind::Sync, {"purpose", "ownerKey", "id", "mimeType", "byteLength"}},
        {"local_image_preview", CommandKind::Sync, {"path"}},
        {"brivet_voice_preview", CommandKind::Async, {"voice", "text"}},
        {"openrouter_chat_start", CommandKind::Async, {"requestId", "model", "body", "onEvent", "usage"}},
        {"openrouter_chat_cancel", CommandKind::Sync, {"requestId"}},
        {"openrouter_chat_route", CommandKind::Sync, {"model"}},
        {"configured_hosted_chat_models", CommandKind::Sync, {}},
        {"openrouter_avatar_generate", CommandKind::Async, {"model", "prompt"}},
        {"openrouter_enable_model", CommandKind::Async, {"model", "provider", "openrouterId"}},
        {"openrouter_save_key", CommandKind::Async, {"key"}},
        {"openrouter_status", CommandKind::Async, {"retryAccess"}},
        {"openrouter_forget_key", CommandKind::Async, {}},
        {"openrouter_open_keys", CommandKind::Sync, {}},
        {"featherless_models", CommandKind::Async, {}},
        {"featherless_status", CommandKind::Async, {"retryAccess"}},
        {"featherless_save_key", CommandKind::Async, {"key"}},
        {"featherless_enable_model", CommandKind::Async, {"model", "featherlessId"}},
        {"featherless_forget_key", CommandKind::Async, {}},
        {"featherless_open_keys", CommandKind::Sync, {}},
        {"provider_has_key", CommandKind::Async, {"provider", "retryAccess"}},
        {"provider_save_key", CommandKind::Async, {"provider", "key"}},
        {"provider_forget_key", CommandKind::Async, {"provider"}},
        {"harness_installed", CommandKind::Sync, {"harness"}},
        {"local_model_reply", CommandKind::Async, {"endpoint", "model", "messages", "soulId", "maxOutputTokens", "usage"}},
        {"brivet_usage_reserve", CommandKind::Async, {"scope", "brivetId", "policy", "request"}},
        {"brivet_usage_settle", CommandKind::Async, {"permit", optional("tokens")}},
        {"brivet_usage_summary", CommandKind::Async, {"scope", "brivetId"}},
        {"brivet_usage_validate", CommandKind::Sync, {"policy"}},
        {"load_projects", CommandKind::Async, {"scope"}},
        {"change_projects", CommandKind::Async, {"scope", "change"}},
        {"brivet_project_context", CommandKind::Async, {"scope", "brivetId", "projectIds", "includeBrief"}},
        {"brivet_working_target", CommandKind::Async, {"scope", "brivetId"}},
        {"list_project_sources", CommandKind::Async, {"scope", "actorBrivetId", "brivetId", "conversationId", "sourceId", "projectId"}},
        {"link_project_source", CommandKind::Async, {"scope", "actorBrivetId", "brivetId", "conversationId", "sourceId", "projectId", "title", "url"}},
        {"read_project_source", CommandKind::Async, {"scope", "actorBrivetId", "brivetId", "conversationId", "sourceId", "projectId", "linkId", optional("cursor"), optional("query"), optional("revision")}},
        {"save_project_brief", CommandKind::Async, {"scope", "actorBrivetId", "brivetId", "conversationId", "sourceId", "projectId", "brief", "citations"}},
        {"reveal_project_session", CommandKind::Async, {"scope", "projectId", "linkId"}},
        {"list_directory_references", CommandKind::Async, {optional("cwd"), optional("remote")}},
        {"pick_channel_directory", CommandKind::Async, {}},
        {"run_workflow_agent", CommandKind::Async, {"runId", "agent", "prompt", "usage", optional("purpose"), optional("model"), "access", optional("remoteContext")}},
        {"cancel_agent", CommandKind::Async, {"runId"}},
        {"coding_tool_models", CommandKind::Async, {optional("scope"), optional("brivetId")}},
        {"agent_workspace", CommandKind::Sync, {optional("expectedVersion")}},
        {"run_agent", CommandKind::Sync, {"runId", "agent", optional("model"), "prompt", "fullAccess", "planSeed", "commitMessage"}},
        {"steer_agent", CommandKind::Sync, {"runId", "message"}},
        {"request_stop", CommandKind::Sync, {"runId", "reason"}},
        {"debug_in_terminal", CommandKind::Sync, {"agent", "prompt"}},
        {"restart_app", CommandKind::Sync, {"version"}},
        {"rebuild_native", CommandKind::Sync, {"runId", "install"}},
        {"deploy_mobile", CommandKind::Sync, {"runId", "native"}},
        {"submit_chief_job", CommandKind::Async, {"scope", "conversationId", "sourceId", "chiefId", "context", optional("task"), "agent", optional("model"), "usage"}},
        {"control_chief_job", CommandKind::Async, {"scope", "conversationId", "sourceId", "chiefId", "jobId", "action", optional("usage")}},
        {"list_chief_jobs", CommandKind::Async, {"scope", "conversationId"}},
        {"chief_job_diagnostics", CommandKind::Async, {"scope", "conversationId", "sourceId", "chiefId", "jobId"}},
        {"probe_remote_workspace", CommandKind::Async, {"host", "path"}},
        {"remote_runs_list", CommandKind::Async, {"scope", "conversationId"}},
        {"remote_run_poll", CommandKind::Async, {"scope", "runId"}},
        {"remote_run_cancel", CommandKind::Async, {"scope", "runId"}},    };
    return table;
}

TEST(CommandTable, EveryRegisteredCommandMatchesThePublishedTable) {
    CommandTable commands;
    Lifecycle lifecycle;
    install_modules(commands, lifecycle);
    ASSERT_FALSE(commands.all().empty());
    for (const CommandSpec* spec : commands.all()) {
        SCOPED_TRACE(spec->name);
        auto row = std::find_if(published_table().begin(), published_table().end(),
                                [&](const ExpectedCommand& expected) { return expected.name == spec->name; });
        ASSERT_NE(row, published_table().end()) << "not in the published table";
        EXPECT_EQ(spec->kind, row->kind);
        ASSERT_EQ(spec->arguments.size(), row->arguments.size());
        for (std::size_t i = 0; i < row->arguments.size(); ++i) {
            EXPECT_EQ(spec->arguments[i].key, row->arguments[i].key);
            EXPECT_EQ(spec->arguments[i].optional, row->arguments[i].optional) << row->arguments[i].key;
        }
    }
}

TEST(CommandTable, ThePublishedTableHasSeventyEightCommandsTwentySevenOfThemSynchronous) {
    std::set<std::string> names;
    std::size_t sync = 0;
    for (const auto& row : published_table()) {
        names.insert(row.name);
        sync += row.kind == CommandKind::Sync;
    }
    EXPECT_EQ(names.size(), 78u);
    EXPECT_EQ(sync, 27u);
}

}  // namespace
}  // namespace brivet
