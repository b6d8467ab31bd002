// The command table the interface is written against: every command it may
// call, whether it runs on the main thread, the JSON argument keys it reads,
// in order, and whether it is built yet. The modules must register exactly
// the built rows, so a module can neither drift from what the interface
// sends nor go missing.

#include <gtest/gtest.h>

#include <set>

#include "app/modules.hpp"
#include "ipc/command_table.hpp"
#include "ipc/lifecycle.hpp"
#include "support/fake_host.hpp"

namespace brivet {
namespace {

// A Later row is still part of the contract with the interface, but no module may register it yet.
// When its module arrives, the row changes to Built in the same step, or the test below fails.
enum class Status { Built, Later };
constexpr Status built = Status::Built;
constexpr Status later = Status::Later;  // its module is not part of the program yet

// One row is what the interface relies on for one command. A bare string in `arguments` is a
// required key, and optional(...) marks one that may be left out.
struct ExpectedCommand {
    std::string name;
    // Compared with the registered kind, so moving a command on or off the main thread needs a
    // change here too.
    CommandKind kind;
    // The order is part of the contract: the vectors are compared element by element, so the same
    // keys in another order fail.
    std::vector<ArgumentSpec> arguments;
    Status status;
};

// The table is built on the first call and shared afterwards, so iterators taken from separate
// calls, as in the begin and end of a search, belong to the same vector.
const std::vector<ExpectedCommand>& interface_commands() {
    // Rows are found by name, so their order carries no meaning. A new command needs a row here,
    // and the totals in the last test have to follow.
    static const std::vector<ExpectedCommand> table = {
        {"app_info", CommandKind::Sync, {}, built},
        {"task_notification_permission", CommandKind::Async, {"request"}, built},
        {"send_task_notification", CommandKind::Async, {"id", "conversationId", "title", "body"}, built},
        {"take_task_notification_activations", CommandKind::Sync, {}, built},
        {"open_task_notification_settings", CommandKind::Async, {}, built},
        {"brivet_cli_listen", CommandKind::Sync, {"onRequest"}, built},
        {"brivet_cli_reply", CommandKind::Sync, {"id", "reply"}, built},
        {"brivet_versions_sync", CommandKind::Async, {"scope", "brivets"}, built},
        {"brivet_version_history", CommandKind::Async, {"scope", "id"}, built},
        {"brivet_version_restore", CommandKind::Async, {"scope", "id", "commit", "expected"}, built},
        {"brivet_version_save", CommandKind::Async, {"scope", "brivet", "expected", "message"}, built},
        {"brivet_git_status", CommandKind::Async, {}, built},
        {"chat_history_append", CommandKind::Async, {"scope", "event"}, built},
        {"chat_history_read", CommandKind::Async, {"scope", "conversationId"}, built},
        {"chat_history_previews", CommandKind::Async, {"scope"}, built},
        {"chat_history_delete_batch", CommandKind::Async, {"scope", "events"}, built},
        {"runtime_events_read", CommandKind::Sync, {"scope"}, built},
        {"runtime_event_append", CommandKind::Sync, {"scope", "event"}, built},
        {"media_save", CommandKind::Async, {"purpose", "ownerKey", "dataUrl"}, built},
        {"media_delete", CommandKind::Async, {"purpose", "ownerKey", "id", "mimeType"}, built},
        {"media_path", CommandKind::Sync, {"purpose", "ownerKey", "id", "mimeType", "byteLength"}, built},
        {"local_image_preview", CommandKind::Async, {"path"}, built},
        {"brivet_voice_preview", CommandKind::Async, {"voice", "text"}, built},
        {"openrouter_chat_start", CommandKind::Async, {"requestId", "model", "body", "onEvent", "usage"}, built},
        {"openrouter_chat_cancel", CommandKind::Sync, {"requestId"}, built},
        {"openrouter_chat_route", CommandKind::Sync, {"model"}, built},
        {"configured_hosted_chat_models", CommandKind::Sync, {}, built},
        {"openrouter_avatar_generate", CommandKind::Async, {"model", "prompt"}, built},
        {"openrouter_enable_model", CommandKind::Async, {"model", "provider", "openrouterId"}, built},
        {"openrouter_save_key", CommandKind::Async, {"key"}, built},
        {"openrouter_status", CommandKind::Async, {"retryAccess"}, built},
        {"openrouter_forget_key", CommandKind::Async, {}, built},
        {"openrouter_open_keys", CommandKind::Sync, {}, built},
        {"featherless_models", CommandKind::Async, {}, built},
        {"featherless_status", CommandKind::Async, {"retryAccess"}, built},
        {"featherless_save_key", CommandKind::Async, {"key"}, built},
        {"featherless_enable_model", CommandKind::Async, {"model", "featherlessId"}, built},
        {"featherless_forget_key", CommandKind::Async, {}, built},
        {"featherless_open_keys", CommandKind::Sync, {}, built},
        {"provider_has_key", CommandKind::Async, {"provider", "retryAccess"}, built},
        {"provider_save_key", CommandKind::Async, {"provider", "key"}, built},
        {"provider_forget_key", CommandKind::Async, {"provider"}, built},
        {"harness_installed", CommandKind::Sync, {"harness"}, built},
        {"model_catalog_origins", CommandKind::Sync, {}, built},
        {"local_model_reply",
         CommandKind::Async,
         {"endpoint", "model", "messages", "soulId", "maxOutputTokens", "usage"},
         built},
        {"brivet_usage_reserve", CommandKind::Async, {"scope", "brivetId", "policy", "request"}, built},
        {"brivet_usage_settle", CommandKind::Async, {"permit", optional("tokens")}, built},
        {"brivet_usage_summary", CommandKind::Async, {"scope", "brivetId"}, built},
        {"brivet_usage_validate", CommandKind::Sync, {"policy"}, built},
        {"load_projects", CommandKind::Async, {"scope"}, built},
        {"change_projects", CommandKind::Async, {"scope", "change"}, built},
        {"brivet_project_context", CommandKind::Async, {"scope", "brivetId", "projectIds", "includeBrief"}, built},
        {"brivet_working_target", CommandKind::Async, {"scope", "brivetId"}, built},
        {"list_project_sources",
         CommandKind::Async,
         {"scope", "actorBrivetId", "brivetId", "conversationId", "sourceId", "projectId"},
         built},
        {"link_project_source",
         CommandKind::Async,
         {"scope", "actorBrivetId", "brivetId", "conversationId", "sourceId", "projectId", "title", "url"},
         built},
        {"read_project_source",
         CommandKind::Async,
         {"scope", "actorBrivetId", "brivetId", "conversationId", "sourceId", "projectId", "linkId", optional("cursor"),
          optional("query"), optional("revision")},
         built},
        {"save_project_brief",
         CommandKind::Async,
         {"scope", "actorBrivetId", "brivetId", "conversationId", "sourceId", "projectId", "brief", "citations"},
         built},
        {"reveal_project_session", CommandKind::Async, {"scope", "projectId", "linkId"}, built},
        {"list_directory_references", CommandKind::Async, {optional("cwd"), optional("remote")}, later},
        {"pick_channel_directory", CommandKind::Async, {}, later},
        {"run_workflow_agent",
         CommandKind::Async,
         {"runId", "agent", "prompt", "usage", optional("purpose"), optional("model"), "access",
          optional("remoteContext")},
         later},
        {"cancel_agent", CommandKind::Async, {"runId"}, built},
        {"coding_tool_models", CommandKind::Async, {optional("scope"), optional("brivetId")}, later},
        {"agent_workspace", CommandKind::Sync, {optional("expectedVersion")}, built},
        {"run_agent",
         CommandKind::Sync,
         {"runId", "agent", optional("model"), "prompt", "fullAccess", "planSeed", "commitMessage"},
         built},
        {"steer_agent", CommandKind::Sync, {"runId", "message"}, built},
        {"request_stop", CommandKind::Sync, {"runId", "reason"}, built},
        {"debug_in_terminal", CommandKind::Sync, {"agent", "prompt"}, built},
        {"restart_app", CommandKind::Sync, {"version"}, built},
        {"rebuild_native", CommandKind::Sync, {"runId", "install"}, built},
        {"deploy_mobile", CommandKind::Sync, {"runId", "native"}, built},
        {"submit_chief_job",
         CommandKind::Async,
         {"scope", "conversationId", "sourceId", "chiefId", "context", optional("task"), "agent", optional("model"),
          "usage"},
         later},
        {"control_chief_job",
         CommandKind::Async,
         {"scope", "conversationId", "sourceId", "chiefId", "jobId", "action", optional("usage")},
         later},
        {"list_chief_jobs", CommandKind::Async, {"scope", "conversationId"}, later},
        {"chief_job_diagnostics",
         CommandKind::Async,
         {"scope", "conversationId", "sourceId", "chiefId", "jobId"},
         later},
        {"probe_remote_workspace", CommandKind::Async, {"host", "path"}, built},
        {"remote_runs_list", CommandKind::Async, {"scope", "conversationId"}, later},
        {"remote_run_poll", CommandKind::Async, {"scope", "runId"}, later},
        {"remote_run_cancel", CommandKind::Async, {"scope", "runId"}, later},
    };
    return table;
}

// What a command says when called without arguments: the fault of the first
// required key it reads, or its result when it needs none.
std::string outcome_without_arguments(const CommandSpec& spec) {
    testing::RecordingApp app;
    // The registries are left empty on purpose: a command is expected to reject its arguments
    // before it looks for any module state.
    Registries registries;
    CommandContext context{app, registries};
    Json none = Json::object();
    // Args gets a pointer to `none`, so the object has to live until the command returns. The spec
    // is run directly, and its error sentence comes back as the command produced it.
    auto outcome = spec.run(Args(spec.name, &none, nullptr), context);
    return outcome ? "no fault" : outcome.error().sentence;
}

// The comparison runs both ways. The first loop finds commands that are registered without a built
// row, the second finds rows whose command is absent or differs, and neither loop alone would
// notice both.
TEST(CommandTable, ModulesRegisterExactlyTheBuiltCommandsWithTheirKindsAndKeysInReadingOrder) {
    CommandTable commands;
    Lifecycle lifecycle;
    // This installs the program's own modules, so the test sees the same registrations as the app
    // and needs no list of modules of its own.
    install_modules(commands, lifecycle);
    for (const CommandSpec* spec : commands.all()) {
        auto row = std::find_if(interface_commands().begin(), interface_commands().end(),
                                [&](const ExpectedCommand& expected) { return expected.name == spec->name; });
        // The end check comes first, since a command without a row leaves nothing to read a status
        // from. A command whose row is still Later fails here as well.
        EXPECT_TRUE(row != interface_commands().end() && row->status == built)
            << spec->name << " is registered but not a built command of the table";
    }
    for (const auto& row : interface_commands()) {
        SCOPED_TRACE(row.name);
        const CommandSpec* spec = commands.find(row.name);
        // Such a row has only its absence to check; its kind and keys are not compared until it is
        // marked built.
        if (row.status == later) {
            EXPECT_EQ(spec, nullptr) << "registered: mark it built";
            continue;
        }
        // ADD_FAILURE records the gap and the loop goes on, so one run lists every missing
        // command. Without the `continue` the null spec would be read next.
        if (!spec) {
            ADD_FAILURE() << "built, but no module registers it";
            continue;
        }
        EXPECT_EQ(spec->kind, row.kind);
        // This covers the keys, their order and which of them are optional, as the spec declares
        // them. The call further down then checks that the code really reads them that way.
        EXPECT_EQ(spec->arguments, row.arguments);
        // The keys are read in the row's order, before the command acts: the
        // first required one is the one it misses first.
        auto first_required = std::find_if(row.arguments.begin(), row.arguments.end(),
                                           [](const ArgumentSpec& argument) { return !argument.optional; });
        // Commands without a required key, such as openrouter_forget_key or agent_workspace, are
        // not called: with no argument to miss, they would go on and do their work.
        if (first_required != row.arguments.end()) {
            const std::string& key = first_required->key;
            // For steer_agent the whole text is "invalid args `runId` for command `steer_agent`:
            // command steer_agent missing required key runId". A command that read "message"
            // first, or acted before reading its arguments, would give another outcome.
            EXPECT_EQ(outcome_without_arguments(*spec), "invalid args `" + key + "` for command `" + row.name +
                                                            "`: command " + row.name + " missing required key " + key);
        }
    }
}

// The totals guard against a row being dropped or added by accident. Rows marked Later are counted
// too, so building one changes neither number; adding a command changes the first, and the second
// if it is synchronous, and the test's name along with them.
TEST(CommandTable, TheTableListsSeventyNineCommandsTwentyThreeOfThemSynchronous) {
    std::set<std::string> names;
    std::size_t sync = 0;
    for (const auto& row : interface_commands()) {
        // The set keeps each name once, so a row entered twice in place of another brings the
        // count below 79.
        names.insert(row.name);
        // The comparison adds one for a synchronous row and nothing for an asynchronous one. It
        // counts rows, not distinct names.
        sync += row.kind == CommandKind::Sync;
    }
    EXPECT_EQ(names.size(), 79u);
    EXPECT_EQ(sync, 23u);
}

}  // namespace
}  // namespace brivet
