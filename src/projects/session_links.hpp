#pragma once

// Session links as users and Brivets type them: checked, normalised to the
// URL Standard's serialisation, and kept once per project.

#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "projects/records.hpp"

namespace brivet::projects {

// The normalised link, or the sentence that says what is wrong with it. Any
// provider may link an HTTP(S) address; only "codex" a Codex chat link
// ("codex://threads/<id>" or "thread://<id>").
Result<std::string> session_url(std::string_view text, Provider provider);

// The session id of a Codex chat link; nothing for anything else.
std::optional<Uuid> codex_url_session_id(std::string_view text);

// Whether the message holds a Codex chat link that normalises to `wanted`.
bool message_mentions_link(std::string_view message, std::string_view wanted);

// Appends the link unless the project already has the same session:
// "This session is already linked to the project.".
Result<void> add_link(Project& project, SessionLink link);

}  // namespace brivet::projects
