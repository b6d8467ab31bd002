#pragma once

// The project store's records and their exact JSON form. Reading ignores keys
// it does not know (a citation excepted) and refuses duplicates, missing keys
// and wrong types; writing keeps the key order below.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/json_fwd.hpp"
#include "common/json_reader.hpp"
#include "common/result.hpp"
#include "platform/uuid.hpp"

namespace brivet::projects {

enum class Provider { Codex, Claude, Opencode, Cursor, Devin, Other };

std::string_view provider_word(Provider provider);
json::Read<Provider> read_provider(const Json& value);

struct Directory {
    Uuid id;
    std::string path;  // canonical local path, or the remote path text
    std::optional<std::string> ssh_host;
};

struct BrivetDirectories {
    std::vector<Directory> directories;
    std::optional<Uuid> working_directory;
};

struct UrlSource {
    std::string url;
};

struct SessionSource {
    Uuid session_id;
    std::string file;
};

using LinkSource = std::variant<UrlSource, SessionSource>;

struct SessionLink {
    Uuid id;
    Provider provider = Provider::Other;
    std::string title;
    LinkSource source;
};

struct SourceCitation {
    Uuid link_id;
    std::uint64_t offset = 0;
    std::uint64_t end_offset = 0;
    std::string sha256;
};

struct Project {
    Uuid id;
    std::string name;
    std::string description;
    std::vector<Directory> directories;
    std::vector<std::string> brivet_ids;
    std::vector<SessionLink> links;
    std::vector<SourceCitation> brief_citations;

    bool has_brivet(std::string_view brivet_id) const;
};

// Who holds a directory grant.
struct ProjectOwner {
    Uuid id;
};
struct BrivetOwner {
    std::string id;
};
using DirectoryOwner = std::variant<ProjectOwner, BrivetOwner>;

// The working directory a Brivet chose, as stored in its grant.
struct WorkingTarget {
    Uuid directory_id;
    std::string path;
    std::optional<std::string> ssh_host;
};

struct Projects {
    std::vector<Project> projects;
    std::map<std::string, BrivetDirectories> brivets;  // ascending byte order of the Brivet id

    // "That project no longer exists." when no project has the id.
    Result<Project*> project_mut(const Uuid& id);
    const Project* find_project(const Uuid& id) const;
    // A Brivet owner without an entry gets an empty one first, so this only
    // fails for a project that is gone.
    Result<std::vector<Directory>*> directories_mut(const DirectoryOwner& owner);

    // The Brivet's chosen directory among its grants, without looking at the
    // disk; nothing when it chose none. (working_targets.cpp)
    Result<std::optional<WorkingTarget>> configured_target(std::string_view brivet_id) const;
    // The same, with a local folder checked to be still where it was granted.
    Result<std::optional<WorkingTarget>> working_target(std::string_view brivet_id) const;
    // The local folder to work in; a target on an SSH host is refused.
    Result<std::optional<std::filesystem::path>> working_directory(std::string_view brivet_id) const;
};

inline constexpr std::string_view project_gone = "That project no longer exists.";

json::Read<Uuid> read_uuid(const Json& value);
json::Read<SourceCitation> read_source_citation(const Json& value);
// Takes the strings out of the document.
json::Read<Projects> read_projects(Json&& value);

// Nothing when a path or host is not valid UTF-8.
std::optional<Json> directory_json(const Directory& directory);
Json source_citation_json(const SourceCitation& citation);
std::optional<Json> projects_json(const Projects& store);
// The same, taking the text out of a record that is no longer needed.
std::optional<Json> projects_json(Projects&& store);

}  // namespace brivet::projects
