/*
 * Saves a project brief in two stages. First, without the lock, it copies the project and checks
 * each citation against its transcript, which may take long. Then it takes the lock, loads the
 * store again, repeats the request check and writes only if the description and the cited links
 * are still those of the copy. Keeping that order lets other changes go on during the slow file
 * reads without being overwritten.
 */
#include "projects/source_briefs.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/hex.hpp"
#include "common/json.hpp"
#include "platform/crypto.hpp"
#include "projects/text_checks.hpp"
#include "projects/transcripts.hpp"

namespace brivet::projects {
namespace {

constexpr std::size_t brief_limit = 12000;
constexpr std::size_t citation_limit = 32;
// Limits one citation, and with it the buffer that read_exactly allocates, to 1 MiB.
constexpr std::uint64_t cited_byte_limit = 1024 * 1024;
constexpr std::string_view changed_source = "The cited source changed. Read it again before saving the brief.";

bool digest_form(std::string_view digest) {
    return digest.size() == 64 && std::all_of(digest.begin(), digest.end(), [](char c) { return hex_value(c) >= 0; });
}

// Reads on from the descriptor's current position. Short reads are continued, and an end of file
// before `count` bytes is a failure, not a shorter result.
Result<std::string> read_exactly(int fd, std::size_t count) {
    std::string bytes(count, '\0');
    std::size_t filled = 0;
    while (filled < count) {
        ssize_t got = ::read(fd, bytes.data() + filled, count - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return fail("Could not verify the source citation.");
        filled += static_cast<std::size_t>(got);
    }
    return bytes;
}

const SessionLink* find_link(const std::vector<SessionLink>& links, const Uuid& id) {
    auto found = std::find_if(links.begin(), links.end(), [&](const SessionLink& link) { return link.id == id; });
    return found == links.end() ? nullptr : &*found;
}

}  // namespace

Result<void> verify_source_citation(const SessionLink& link, const SourceCitation& citation,
                                    const CodexUrlResolver& resolve_codex_url) {
    // The order of the tests matters: the offsets are unsigned, so the subtraction is valid only
    // once `offset` is known to be below `end_offset`. From offset 0, an end of 1048576 passes and
    // 1048577 is refused.
    if (citation.link_id != link.id || citation.offset >= citation.end_offset ||
        citation.end_offset - citation.offset > cited_byte_limit || !digest_form(citation.sha256)) {
        return fail("Invalid source citation. Use the exact citation returned by a source read.");
    }
    auto opened = TRY(source_file(link, resolve_codex_url));
    // Leaves the descriptor at the cited offset, where read_exactly starts. A file that now ends
    // before the citation does counts as changed.
    auto size = TRY(seek_record(opened.file.get(), citation.offset));
    if (size < citation.end_offset) return fail(std::string(changed_source));
    auto bytes = TRY(read_exactly(opened.file.get(), static_cast<std::size_t>(citation.end_offset - citation.offset)));
    if (crypto::sha256_hex(bytes) != citation.sha256) return fail(std::string(changed_source));
    // The digest comes from the caller, so a match shows only that range and digest belong
    // together. The range must also be one JSON record holding a message of this session.
    auto record = json::parse_strict(bytes);
    if (!record) return fail("The citation is not a transcript record.");
    if (!transcript_message(*record, link.provider, opened.session_id)) {
        return fail("The citation does not reference user or assistant source text.");
    }
    return {};
}

Result<Json> save_project_brief(ProjectStore& store, const ProjectServices& services,
                                chat_history::ChatJournal& journal, const ToolIdentity& identity,
                                std::string_view brief, const std::vector<SourceCitation>& citations) {
    TRY(validate_source_request(journal, identity));
    auto text = TRY(bounded_text(brief, brief_limit, true));
    if (citations.empty() || citations.size() > citation_limit) {
        return fail("A sourced project brief needs 1\u201332 verified citations.");
    }
    auto path = TRY(store.path(identity.scope));
    Project snapshot;
    {
        auto loaded = TRY(load(path));
        // Copied because the pointer leads into `loaded`, which is gone after this block.
        snapshot = *TRY(assigned_project(loaded, identity.brivet_id, identity.project_id));
    }
    for (const auto& citation : citations) {
        const SessionLink* link = find_link(snapshot.links, citation.link_id);
        if (!link) return fail("A citation is not linked to this project.");
        TRY(verify_source_citation(*link, citation, services.resolve_codex_url));
    }

    auto guard = store.lock();
    if (!guard) return fail(std::string(storage_busy));
    // The request or the project's assignment may have ended while the citations were being read,
    // so both are checked again under the lock.
    TRY(validate_source_request(journal, identity));
    auto loaded = TRY(load(path));
    const Project* current = TRY(assigned_project(loaded, identity.brivet_id, identity.project_id));
    // A description edited in the meantime must not be overwritten by a brief written without
    // knowledge of it.
    bool changed = current->description != snapshot.description;
    for (const auto& citation : citations) {
        const SessionLink* now = find_link(current->links, citation.link_id);
        const SessionLink* then = find_link(snapshot.links, citation.link_id);
        // Only cited links are compared: adding or removing another link does not stop the save,
        // but a cited link that was removed or altered does.
        if (!now || !then || !same_link(*now, *then)) changed = true;
    }
    if (changed) {
        return fail(
            "The project changed while the brief was being verified. Read the current project before saving again.");
    }
    Project* project = TRY(loaded.project_mut(identity.project_id));
    // Copied rather than moved, since the reply below still needs the text. The citations are
    // replaced along with it, so they belong to the brief being saved.
    project->description = text;
    project->brief_citations = citations;
    TRY(save(path, loaded));
    // The store is written, so the lock is released before the reply is built.
    guard.reset();

    Json saved = Json::array();
    for (const auto& citation : citations) saved.push_back(source_citation_json(citation));
    Json out = Json::object();
    out["projectId"] = identity.project_id.text();
    out["saved"] = true;
    out["brief"] = std::move(text);
    out["citations"] = std::move(saved);
    return out;
}

json::Read<SourceCitation> read_citation_argument(const Json& value) {
    if (!value.is_array()) return read_source_citation(value);
    // In the array form position alone tells the values apart, so a missing or extra one is
    // refused instead of guessed at.
    if (value.size() != 4) return std::unexpected(json::invalid_type(value, "a SourceCitation of four values"));
    auto link_id = TRY(read_uuid(value[0]));
    auto offset = TRY(json::read_u64(value[1]));
    auto end_offset = TRY(json::read_u64(value[2]));
    auto sha256 = TRY(json::read_string(value[3]));
    return SourceCitation{link_id, offset, end_offset, std::move(sha256)};
}

}  // namespace brivet::projects
