/*
 * Turns a stored link into a row for listing, and the row into JSON. A URL is judged by its text
 * and a session by its path on disk, so a row left at "not_loaded" does not promise that a later
 * read succeeds.
 */
#include "projects/source_rows.hpp"

#include <filesystem>

#include "common/json.hpp"
#include "projects/session_links.hpp"

namespace brivet::projects {

namespace fs = std::filesystem;

ProjectSource source_metadata(const SessionLink& link) {
    ProjectSource row{link.id, link.provider, link.title, "", "not_loaded", std::nullopt, std::nullopt};
    if (const auto* url = std::get_if<UrlSource>(&link.source)) {
        row.kind = "url";
        row.reference = url->url;
        if (link.provider != Provider::Codex || !codex_url_session_id(url->url)) {
            row.state = "unsupported";
            row.reason = "This service link has no connected transcript reader.";
        }
        return row;
    }
    const auto& session = std::get<SessionSource>(link.source);
    row.kind = "session";
    std::error_code error;
    fs::path stored(session.file);
    // A symlink to a regular file passes the first test, so the canonical path must also equal the
    // stored one: /a/s that now resolves to /b/s counts as missing.
    bool in_place = fs::is_regular_file(stored, error) && fs::canonical(stored, error) == stored && !error;
    if (!in_place) {
        row.state = "missing";
        row.reason = "The linked session file moved or is unavailable.";
    }
    return row;
}

Json source_row_json(const ProjectSource& row) {
    Json item = Json::object();
    item["id"] = row.id.text();
    item["provider"] = provider_word(row.provider);
    item["title"] = row.title;
    item["kind"] = row.kind;
    item["state"] = row.state;
    // Unset values become null, so both keys are present in every row.
    item["reason"] = row.reason ? Json(*row.reason) : Json(nullptr);
    item["reference"] = row.reference ? Json(*row.reference) : Json(nullptr);
    return item;
}

}  // namespace brivet::projects
