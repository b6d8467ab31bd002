/*
 * Makes the project source tools callable by name. Each argument record lists its JSON keys in
 * fields(), from which the command table can fill it, and the handler passes the filled record to
 * the function that does the work. Handlers run that function through blocking_work, since it
 * reads files and the store, and give it a sentence for failure. Four of the five commands carry
 * the caller's ToolIdentity; revealing a session does without it.
 */
#include "projects/source_commands.hpp"

#include "chat_history/journal.hpp"
#include "common/json.hpp"
#include "ipc/blocking_work.hpp"
#include "projects/source_briefs.hpp"
#include "projects/source_pages.hpp"
#include "projects/source_requests.hpp"

namespace brivet::projects {
namespace {

// The identity keys come first in every tool's arguments. The members are the
// base record's, so the derived record is named explicitly.
template <class Record>
ArgumentFields<Record> identity_fields() {
    // The scope and the project id are not plain strings, so they name their own readers; the
    // other four rely on the default of field().
    return {field<Record, chat_history::ChatScope>("scope", &Record::scope, chat_history::read_chat_scope),
            field<Record>("actorBrivetId", &Record::actor_brivet_id),
            field<Record>("brivetId", &Record::brivet_id),
            field<Record>("conversationId", &Record::conversation_id),
            field<Record>("sourceId", &Record::source_id),
            field<Record, Uuid>("projectId", &Record::project_id, read_uuid)};
}

template <class Record>
ArgumentFields<Record> with(ArgumentFields<Record> fields, ArgumentFields<Record> more) {
    // Appending keeps the identity keys in front. Both lists are taken by value, so the entries
    // can be moved out without touching the caller's.
    for (auto& extra : more) fields.push_back(std::move(extra));
    return fields;
}

// Adds no keys of its own; it exists to give the bare identity a fields() function.
struct ListArguments : ToolIdentity {
    static ArgumentFields<ListArguments> fields() { return identity_fields<ListArguments>(); }
};

struct LinkArguments : ToolIdentity {
    std::string title;
    std::string url;
    static ArgumentFields<LinkArguments> fields() {
        return with(identity_fields<LinkArguments>(),
                    {field("title", &LinkArguments::title), field("url", &LinkArguments::url)});
    }
};

// The link id is required, while the other three keys may be left out and then stay empty.
struct ReadArguments : ToolIdentity {
    Uuid link_id;
    std::optional<std::uint64_t> cursor;
    std::optional<std::string> query;
    std::optional<std::string> revision;
    static ArgumentFields<ReadArguments> fields() {
        return with(identity_fields<ReadArguments>(),
                    {field("linkId", &ReadArguments::link_id, read_uuid),
                     optional_field("cursor", &ReadArguments::cursor, json::read_u64),
                     optional_field("query", &ReadArguments::query, json::read_string),
                     optional_field("revision", &ReadArguments::revision, json::read_string)});
    }
};

json::Read<std::vector<SourceCitation>> read_citations(const Json& value) {
    if (!value.is_array()) return std::unexpected(json::invalid_type(value, "a sequence"));
    std::vector<SourceCitation> citations;
    // The first malformed citation fails the whole list. An empty or overlong list is still read
    // here; save_project_brief refuses it with its own sentence.
    for (const auto& item : value) citations.push_back(TRY(read_citation_argument(item)));
    return citations;
}

// Each citation may come as an object or as an array of four values, and one list may mix the two.
struct BriefArguments : ToolIdentity {
    std::string brief;
    std::vector<SourceCitation> citations;
    static ArgumentFields<BriefArguments> fields() {
        return with(
            identity_fields<BriefArguments>(),
            {field("brief", &BriefArguments::brief), field("citations", &BriefArguments::citations, read_citations)});
    }
};

// Does not derive from ToolIdentity, so it names no Brivet or conversation, and its handler has no
// use for the journal.
struct RevealArguments {
    chat_history::ChatScope scope;
    Uuid project_id;
    Uuid link_id;
    static ArgumentFields<RevealArguments> fields() {
        return {field("scope", &RevealArguments::scope, chat_history::read_chat_scope),
                field("projectId", &RevealArguments::project_id, read_uuid),
                field("linkId", &RevealArguments::link_id, read_uuid)};
    }
};

}  // namespace

// The handlers hold shared pointers, which keep the store and the services alive for as long as
// the table keeps the handlers.
void register_source_commands(CommandTable& table, std::shared_ptr<ProjectStore> store,
                              std::shared_ptr<const ProjectServices> services) {
    table.async<ListArguments>("list_project_sources", [store](const ListArguments& args, CommandContext& context) {
        // The inner function captures by reference, so it must run while the arguments, the
        // context and the handler itself still exist. The same holds for the handlers below.
        return blocking_work("Could not list project sources.", [&] {
            return list_project_sources(*store, context.state.get<chat_history::ChatJournal>(), args);
        });
    });
    table.async<LinkArguments>(
        "link_project_source", [store, services](const LinkArguments& args, CommandContext& context) {
            return blocking_work("Could not connect the project source.", [&] {
                return link_project_source(*store, *services, context.state.get<chat_history::ChatJournal>(), args,
                                           args.title, args.url);
            });
        });
    table.async<ReadArguments>(
        "read_project_source", [store, services](const ReadArguments& args, CommandContext& context) {
            return blocking_work("Could not read the project source.", [&] {
                return read_project_source(*store, *services, context.state.get<chat_history::ChatJournal>(), args,
                                           SourceReadRequest{args.link_id, args.cursor, args.query, args.revision});
            });
        });
    table.async<BriefArguments>(
        "save_project_brief", [store, services](const BriefArguments& args, CommandContext& context) {
            return blocking_work("Could not save the sourced project brief.", [&] {
                // `args` is passed as the ToolIdentity it derives from, and the brief's own two
                // values follow separately.
                return save_project_brief(*store, *services, context.state.get<chat_history::ChatJournal>(), args,
                                          args.brief, args.citations);
            });
        });
    table.async<RevealArguments>(
        "reveal_project_session", [store, services](const RevealArguments& args, CommandContext&) {
            // The return type is spelled out because the body returns both a failure, through TRY,
            // and a plain Json, from which no common type could be deduced.
            return blocking_work("Could not reveal the session.", [&]() -> Result<Json> {
                TRY(reveal_project_session(*store, *services, args.scope, args.project_id, args.link_id));
                // Revealing yields no data, so success is answered with JSON null.
                return Json(nullptr);
            });
        });
}

}  // namespace brivet::projects
