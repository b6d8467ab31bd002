#pragma once

// The project tools a Brivet runs on the owner's behalf: who is asking, the
// owner message that asked, and the assignment that allows it. Listing and
// linking sources, and showing a linked session file to the user.

#include <string>
#include <string_view>

#include "chat_history/journal.hpp"
#include "chat_history/records.hpp"
#include "common/json_fwd.hpp"
#include "common/result.hpp"
#include "projects/records.hpp"
#include "projects/services.hpp"
#include "projects/store.hpp"

namespace brivet::projects {

// The arguments every project tool takes first.
struct ToolIdentity {
    chat_history::ChatScope scope;
    std::string actor_brivet_id;
    std::string brivet_id;
    std::string conversation_id;
    std::string source_id;  // the owner's message that asked for the tool
    Uuid project_id;
};

inline constexpr std::string_view not_assigned = "This Brivet is not assigned to that project.";
inline constexpr std::string_view storage_busy = "Project storage is busy.";

// The scope and ids are well formed, and the conversation holds a saved
// message of the owner with the source id.
Result<void> validate_source_request(chat_history::ChatJournal& journal, const ToolIdentity& identity);

// The first project with the id that lists the Brivet.
Result<const Project*> assigned_project(const Projects& store, std::string_view brivet_id, const Uuid& project_id);

// Same id, provider and source (URL, or session id and file).
bool same_link(const SessionLink& a, const SessionLink& b);

Result<Json> list_project_sources(const ProjectStore& store, chat_history::ChatJournal& journal,
                                  const ToolIdentity& identity);

// Links a Codex chat the owner wrote into the conversation to the Brivet's
// own project; the same link twice is kept once.
Result<Json> link_project_source(ProjectStore& store, const ProjectServices& services,
                                 chat_history::ChatJournal& journal, const ToolIdentity& identity,
                                 std::string_view title, std::string_view url);

// Shows a linked session file in the file manager.
Result<void> reveal_project_session(const ProjectStore& store, const ProjectServices& services,
                                    const chat_history::ChatScope& scope, const Uuid& project_id, const Uuid& link_id);

}  // namespace brivet::projects
