/*
 * Checks who asks for a project source and carries out the requests that list, connect or reveal
 * one. The tool requests go through validate_source_request, which ties them to a saved message of
 * the owner, and then through assigned_project, which ties them to a project of the brivet.
 * Connecting also needs the URL to appear in the owner's own messages, and it holds the store's
 * lock from before the load until after the save. Revealing works from a scope and ids alone and
 * compares the stored path with the file system before passing it on.
 */
#include "projects/source_requests.hpp"

#include <algorithm>
#include <filesystem>

#include "chat_history/journal.hpp"
#include "common/hex.hpp"
#include "common/json.hpp"
#include "common/url.hpp"
#include "common/utf8.hpp"
#include "projects/session_links.hpp"
#include "projects/source_rows.hpp"
#include "projects/text_checks.hpp"
#include "projects/working_targets.hpp"

namespace brivet::projects {

namespace fs = std::filesystem;

namespace {

// These limits count bytes, not characters: 129 two-byte characters make 258 bytes and are refused
// as a tool id.
constexpr std::size_t tool_id_limit = 256;
constexpr std::size_t title_limit = 150;
constexpr std::size_t host_id_limit = 256;

bool valid_tool_id(std::string_view id) {
    if (id.empty() || id.size() > tool_id_limit || !utf8::is_valid(id)) return false;
    return !utf8::has_control_or_invalid(id);
}

// A message the owner typed and saved in this conversation, not an event.
bool owner_message(const chat_history::LocalChatMessage& message, std::string_view owner_id,
                   std::string_view conversation_id) {
    // A missing deleted flag counts as not deleted, and a missing event depth as 0.
    return message.conversation_id == conversation_id && message.sender_id == owner_id &&
           message.role == chat_history::MessageRole::User && message.status == chat_history::MessageStatus::Sent &&
           !message.deleted.value_or(false) && message.event_depth.value_or(0) == 0;
}

// Whether an owner message up to and including the request wrote the link.
bool owner_provided_codex_url(const std::vector<chat_history::LocalChatMessage>& messages, std::string_view owner_id,
                              std::string_view conversation_id, std::string_view source_id, std::string_view url) {
    auto request = std::find_if(messages.begin(), messages.end(),
                                [&](const chat_history::LocalChatMessage& message) { return message.id == source_id; });
    // Without this return, std::next below would step past the end.
    if (request == messages.end()) return false;
    // The range includes the request itself. With messages m1, m2, m3 and a request m2, a link in
    // m1 or m2 counts and one in m3 does not, so the order of the history matters here.
    for (auto message = messages.begin(); message != std::next(request); ++message) {
        if (!owner_message(*message, owner_id, conversation_id)) continue;
        if (message_mentions_link(message->body, url)) return true;
    }
    return false;
}

// The decoded values of every "hostId" parameter of a query string.
std::vector<std::string> host_ids(std::string_view query) {
    // For "hostId=a+b&x=1&hostId" the result is "a b" and an empty string: a parameter without a
    // value still counts, so the caller can refuse it. Names are decoded before the comparison, so
    // an escaped spelling of the name is found too.
    std::vector<std::string> values;
    while (!query.empty()) {
        std::size_t end = query.find('&');
        std::string_view pair = query.substr(0, end);
        query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
        if (pair.empty()) continue;
        std::size_t equals = pair.find('=');
        auto decode = [](std::string_view text) {
            std::string spaced(text);
            // Plus signs become spaces before the escapes are decoded; the other way round, an
            // escaped plus (%2B) would turn into a space as well.
            std::replace(spaced.begin(), spaced.end(), '+', ' ');
            return percent_decode(spaced);
        };
        if (decode(pair.substr(0, equals)) != "hostId") continue;
        values.push_back(equals == std::string_view::npos ? std::string() : decode(pair.substr(equals + 1)));
    }
    return values;
}

bool valid_host_id(const std::string& host) {
    if (host.empty() || host.size() > host_id_limit) return false;
    // Decoded bytes need not be UTF-8; only control characters are refused.
    for (std::size_t i = 0; i < host.size(); ++i) {
        auto byte = static_cast<unsigned char>(host[i]);
        if (byte <= 0x1F || byte == 0x7F) return false;
        // The control characters U+0080 to U+009F are two bytes in UTF-8, C2 followed by 80 to 9F,
        // which the single-byte test above lets through. C2 A0, a no-break space, is accepted.
        if (byte == 0xC2 && i + 1 < host.size()) {
            auto next = static_cast<unsigned char>(host[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return false;
        }
    }
    return true;
}

struct Linked {
    SessionLink link;
    bool already_linked = false;
};

// Changes only the projects in memory; the caller saves them. The URL, host and title are checked
// before the project is touched, so a refusal leaves it as it was.
Result<Linked> link_assigned_codex_source(Projects& store, std::string_view brivet_id, const Uuid& project_id,
                                          std::string_view title, std::string_view url) {
    auto normalised = TRY(session_url(url, Provider::Codex));
    if (!codex_url_session_id(normalised)) return fail("Only a Codex chat reference can be connected by this tool.");
    auto parsed = parse_url(normalised);
    if (!parsed) return fail("Invalid Codex chat reference.");
    auto hosts = host_ids(parsed->query.value_or(""));
    // No host at all is fine. Two are refused even when equal, since the reference must name one
    // host at most.
    if (hosts.size() > 1 || (hosts.size() == 1 && !valid_host_id(hosts.front()))) {
        return fail("Invalid Codex host reference.");
    }
    auto checked_title = TRY(bounded_text(title, title_limit, true));
    // Proves the assignment first, because project_mut looks the project up by id alone.
    TRY(assigned_project(store, brivet_id, project_id));
    Project* project = TRY(store.project_mut(project_id));
    for (const auto& link : project->links) {
        const auto* source = std::get_if<UrlSource>(&link.source);
        // Comparing normalised URLs makes a repeated request harmless: the existing link comes
        // back with its id and old title, and the new title is ignored.
        if (link.provider == Provider::Codex && source && source->url == normalised) return Linked{link, true};
    }
    SessionLink link{Uuid::random_v4(), Provider::Codex, std::move(checked_title), UrlSource{normalised}};
    TRY(add_link(*project, link));
    return Linked{std::move(link), false};
}

}  // namespace

// Passes only if the request's source_id names a message the owner sent in this very conversation.
// The ids are checked before the journal is read with them.
Result<void> validate_source_request(chat_history::ChatJournal& journal, const ToolIdentity& identity) {
    if (!chat_history::validate_scope(identity.scope)) {
        return fail("Local chat storage: invalid workspace/user/origin scope");
    }
    for (const std::string* id :
         {&identity.actor_brivet_id, &identity.brivet_id, &identity.conversation_id, &identity.source_id}) {
        if (!valid_tool_id(*id)) return fail("Invalid project tool identity.");
    }
    auto messages = TRY(chat_history::chat_history_read(journal, identity.scope, identity.conversation_id));
    bool found = std::any_of(messages.begin(), messages.end(), [&](const chat_history::LocalChatMessage& message) {
        return message.id == identity.source_id &&
               owner_message(message, identity.scope.user_id, identity.conversation_id);
    });
    if (!found) return fail("A saved owner request in this conversation is required.");
    return {};
}

// An unknown project and one assigned to another brivet give the same error, so the answer does
// not reveal which it was. The pointer leads into `store` and is valid only while that lives
// unchanged.
Result<const Project*> assigned_project(const Projects& store, std::string_view brivet_id, const Uuid& project_id) {
    for (const auto& project : store.projects) {
        if (project.id == project_id && project.has_brivet(brivet_id)) return &project;
    }
    return fail(std::string(not_assigned));
}

// Tells whether two copies of a link still name the same source; the title is left out, so a
// rename does not count as a change.
bool same_link(const SessionLink& a, const SessionLink& b) {
    if (a.id != b.id || a.provider != b.provider) return false;
    const auto* url_a = std::get_if<UrlSource>(&a.source);
    const auto* url_b = std::get_if<UrlSource>(&b.source);
    // Once either side is a URL, both must be. Past this line neither is, which the std::get calls
    // below rely on.
    if (url_a || url_b) return url_a && url_b && url_a->url == url_b->url;
    const auto& session_a = std::get<SessionSource>(a.source);
    const auto& session_b = std::get<SessionSource>(b.source);
    return session_a.session_id == session_b.session_id && session_a.file == session_b.file;
}

Result<Json> list_project_sources(const ProjectStore& store, chat_history::ChatJournal& journal,
                                  const ToolIdentity& identity) {
    TRY(validate_source_request(journal, identity));
    auto path = TRY(store.path(identity.scope));
    auto loaded = TRY(load(path));
    TRY(assigned_project(loaded, identity.brivet_id, identity.project_id));
    // Asks for this one project only, so the first row is the one wanted, and its fields can be
    // moved out because the rows are local.
    auto rows = TRY(project_context_rows(loaded, identity.brivet_id, {identity.project_id}, false));
    if (rows.empty()) return fail(std::string(not_assigned));
    Json& row = rows.front();
    Json out = Json::object();
    out["projectId"] = identity.project_id.text();
    out["name"] = std::move(row["name"]);
    out["assigned"] = true;
    out["briefSaved"] = row["briefSaved"];
    out["linkCount"] = row["linkCount"];
    out["sources"] = std::move(row["links"]);
    out["directoryGrantCount"] = row["directoryGrantCount"];
    out["projectDirectoryGrantCount"] = row["projectDirectoryGrantCount"];
    out["workingDirectoryStatus"] = std::move(row["workingDirectoryStatus"]);
    out["workingDirectoryError"] = std::move(row["workingDirectoryError"]);
    out["workingTarget"] = std::move(row["workingTarget"]);
    return out;
}

Result<Json> link_project_source(ProjectStore& store, const ProjectServices& services,
                                 chat_history::ChatJournal& journal, const ToolIdentity& identity,
                                 std::string_view title, std::string_view url) {
    // A brivet may act in a request about another one, but connecting is limited to itself.
    if (identity.actor_brivet_id != identity.brivet_id) {
        return fail("Connect a source only to your own assigned project.");
    }
    // Held across load and save: otherwise two writers could start from the same contents and the
    // later save would drop the earlier one's link.
    auto guard = store.lock();
    if (!guard) return fail(std::string(storage_busy));
    TRY(validate_source_request(journal, identity));
    if (!services.check_brivet) return fail("Brivet configuration is unavailable.");
    TRY(services.check_brivet(identity.scope, identity.brivet_id));
    // Normalised before the search through the messages, so the owner's text is checked against
    // the same form that gets stored.
    auto normalised = TRY(session_url(url, Provider::Codex));
    auto messages = TRY(chat_history::chat_history_read(journal, identity.scope, identity.conversation_id));
    if (!owner_provided_codex_url(messages, identity.scope.user_id, identity.conversation_id, identity.source_id,
                                  normalised)) {
        return fail("Connect only a Codex chat URL supplied by the owner before this request.");
    }
    auto path = TRY(store.path(identity.scope));
    auto loaded = TRY(load(path));
    auto linked = TRY(link_assigned_codex_source(loaded, identity.brivet_id, identity.project_id, title, normalised));
    // An existing link changes nothing, so the file is not rewritten.
    if (!linked.already_linked) TRY(save(path, loaded));
    // The store is no longer needed; building the answer should not keep others waiting.
    guard.reset();
    Json out = Json::object();
    out["projectId"] = identity.project_id.text();
    out["linkId"] = linked.link.id.text();
    out["saved"] = true;
    // Connecting only records the URL; its contents are fetched by a separate read.
    out["read"] = false;
    out["alreadyLinked"] = linked.already_linked;
    out["source"] = source_row_json(source_metadata(linked.link));
    return out;
}

Result<void> reveal_project_session(const ProjectStore& store, const ProjectServices& services,
                                    const chat_history::ChatScope& scope, const Uuid& project_id, const Uuid& link_id) {
    auto path = TRY(store.path(scope));
    auto loaded = TRY(load(path));
    // One sentence for an unknown project, an unknown link and a link that is a URL, so the caller
    // cannot tell them apart.
    constexpr std::string_view unavailable = "That local session link is unavailable.";
    const Project* project = loaded.find_project(project_id);
    if (!project) return fail(std::string(unavailable));
    auto link = std::find_if(project->links.begin(), project->links.end(),
                             [&](const SessionLink& candidate) { return candidate.id == link_id; });
    if (link == project->links.end()) return fail(std::string(unavailable));
    const auto* session = std::get_if<SessionSource>(&link->source);
    if (!session) return fail(std::string(unavailable));
    std::error_code error;
    fs::path stored(session->file);
    bool regular = fs::is_regular_file(stored, error);
    fs::path canonical = regular ? fs::canonical(stored, error) : fs::path();
    // The stored path must already be canonical. If part of it has since become a symbolic link,
    // the file still tests as regular, but its canonical path differs and the reveal is refused.
    if (!regular || error || canonical.native() != session->file) {
        return fail("The source session file moved or was removed.");
    }
    if (!services.reveal_file) return fail("Could not reveal the session.");
    return services.reveal_file(canonical);
}

}  // namespace brivet::projects
