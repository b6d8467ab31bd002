/*
 * Builds transcript records as JSON lines and runs the source commands against a project world,
 * handing back their JSON or their error sentence. The constructor sets everything up in order:
 * journal, service callbacks, command registration, project, assignment and a first owner message.
 * A test then links a transcript, builds arguments with identity or read, and passes them to
 * answer or answer_json. The callbacks read the world's own members, so a test steers the export
 * by setting them between calls.
 */
#pragma once

// A project world with the source commands registered: owner messages in a
// conversation journal, a project with an assigned Brivet, Codex and Claude
// transcripts in the private HOME, a stand-in for the export of Codex chat
// links and a recorder of the files the file manager was asked to show.

#include <filesystem>
#include <string>
#include <vector>

#include "../chat_history/fixtures.hpp"
#include "chat_history/journal.hpp"
#include "ipc/dispatcher.hpp"
#include "ipc/module_state.hpp"
#include "project_fixture.hpp"
#include "projects/projects.hpp"
#include "support/fake_host.hpp"

namespace brivet::projects::fixtures {

inline Json scope_json() {
    return Json{{"workspaceId", "workspace-1"}, {"userId", "user-1"}, {"apiOrigin", "https://o.test"}};
}

// One line of a Codex rollout.
inline std::string codex_header(const std::string& session_id, const Json& extra = Json::object()) {
    // Entries of extra are written after the defaults, so they can replace id or cwd as well as
    // add fields. The line feed belongs to the returned string, which makes its size the offset of
    // the next record.
    Json payload = {{"id", session_id}, {"cwd", "/work"}};
    for (const auto& item : extra.items()) payload[item.key()] = item.value();
    return Json{{"type", "session_meta"}, {"payload", payload}}.dump() + "\n";
}
inline std::string codex_item(const std::string& role, const std::string& text) {
    // The type of the content part depends on the role: input_text for the user, output_text for
    // any other role.
    Json content = Json::array({{{"type", role == "user" ? "input_text" : "output_text"}, {"text", text}}});
    return Json{{"type", "response_item"}, {"payload", {{"type", "message"}, {"role", role}, {"content", content}}}}
               .dump() +
           "\n";
}
// An event keeps its text directly under message, while an item wraps it in content parts. Equal
// text in both shapes is how tests build an event and its echo.
inline std::string codex_event(const std::string& kind, const std::string& text) {
    return Json{{"type", "event_msg"}, {"payload", {{"type", kind}, {"message", text}}}}.dump() + "\n";
}

// The service callbacks capture this, so a world has to stay at the address where it was
// constructed.
struct SourceWorld : ProjectWorld {
    CommandTable table;
    std::shared_ptr<ProjectStore> commands_store;
    testing::RecordingApp app;
    ModuleState state;
    std::string project_id;
    std::string conversation = "conversation-1";
    std::string session_id = "0a1b2c3d-0000-4000-8000-000000000001";
    std::vector<std::filesystem::path> revealed;
    std::vector<std::string> resolved;  // the URLs the export was asked for
    std::filesystem::path export_file;  // what the export answers
    // Runs at the start of each export, before export_file is looked at. It can therefore change
    // the project in the middle of a command, and it runs even when the export then fails.
    std::function<void()> during_export;
    int messages = 0;

    explicit SourceWorld(bool with_resolver = true) {
        state.manage<chat_history::ChatJournal>();
        // The local variable hides the method of the same name, so the call needs this->.
        auto services = this->services();
        if (with_resolver) {
            // Without a resolver the field stays as the base world left it. An empty export_file,
            // the initial state, makes the export fail.
            services.resolve_codex_url = [this](std::string_view url) -> Result<std::filesystem::path> {
                resolved.emplace_back(url);
                if (during_export) during_export();
                if (export_file.empty()) return fail("The Codex chat could not be exported.");
                return export_file;
            };
        }
        services.reveal_file = [this](const std::filesystem::path& path) -> Result<void> {
            revealed.push_back(path);
            return {};
        };
        // The callbacks are filled in before this call, which hands the services to the commands.
        commands_store = register_commands(table, services);
        project_id = create("Apollo");
        changed({{"kind", "assignBrivet"}, {"projectId", project_id}, {"brivetId", "ada"}, {"assigned", true}});
        owner_says("please read the sources", "request-1");
    }

    // A message of the owner in the conversation, later than the ones before.
    void owner_says(const std::string& body, const std::string& id,
                    const std::function<void(chat_history::LocalChatMessage&)>& adjust = {}) {
        // The counter goes up before use, so the first message gets 1 and later ones follow it in
        // order.
        auto message = testing::message(id, ++messages, conversation);
        message.sender_id = scope.user_id;
        message.body = body;
        // Runs last, so a test can override the sender and the body set above.
        if (adjust) adjust(message);
        auto appended = chat_history::chat_history_append(state.get<chat_history::ChatJournal>(), scope,
                                                          testing::event("event-" + id, message));
        if (!appended) throw std::runtime_error(appended.error().sentence);
    }

    // The same Brivet is actor and subject unless a test changes a field. The source is the id of
    // an owner message, by default the one from the constructor.
    Json identity(const std::string& brivet = "ada", const std::string& source = "request-1") const {
        return Json{{"scope", scope_json()},          {"actorBrivetId", brivet}, {"brivetId", brivet},
                    {"conversationId", conversation}, {"sourceId", source},      {"projectId", project_id}};
    }

    // The command's JSON result as text, or its error sentence.
    std::string answer(const std::string& name, Json arguments) {
        const CommandSpec* spec = table.find(name);
        if (!spec) return "no such command";
        auto call = testing::make_call(name, std::move(arguments), std::make_shared<testing::Answers>());
        CommandContext context{app, state};
        auto result = run_command(*spec, call, context);
        return result ? result->dump() : result.error().sentence;
    }

    Json answer_json(const std::string& name, Json arguments) {
        std::string text = answer(name, std::move(arguments));
        // Parsing without exceptions lets an error sentence, which is not JSON, be thrown with its
        // own words, so the test output shows why the command refused.
        auto parsed = Json::parse(text, nullptr, false);
        if (parsed.is_discarded()) throw std::runtime_error(text);
        return parsed;
    }

    // A transcript file in the HOME, linked to the project as a session.
    std::string link_session(const std::string& bytes, Provider provider = Provider::Codex,
                             const std::string& name = "rollout.jsonl") {
        auto path = home / name;
        // A second call with the same name overwrites the earlier transcript, so links that must
        // stay readable need different names.
        brivet::testing::write_file(path, bytes);
        return link_file(path, provider);
    }

    std::string link_file(const std::filesystem::path& path, Provider provider) {
        // The import change carries no path, so the file has to be supplied before it is sent.
        answer_with(path);
        auto saved = changed({{"kind", "importSession"},
                              {"projectId", project_id},
                              {"provider", provider == Provider::Codex ? "codex" : "claude"}});
        // Takes the last link of the first project, which is the new one as long as the world's
        // own project stays first.
        return saved.projects.front().links.back().id.text();
    }

    Json read(const std::string& link_id, Json extra = Json::object()) {
        Json arguments = identity();
        arguments["linkId"] = link_id;
        // Fields of extra are written last and may replace those of the identity.
        for (const auto& item : extra.items()) arguments[item.key()] = item.value();
        return arguments;
    }
};

}  // namespace brivet::projects::fixtures
