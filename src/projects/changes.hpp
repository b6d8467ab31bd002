#pragma once

// The edits the user makes to one scope's project store, one at a time, and
// how each is applied to the loaded record in memory.

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "common/json_fwd.hpp"
#include "common/json_reader.hpp"
#include "common/result.hpp"
#include "projects/records.hpp"

namespace brivet::projects::change {

struct Create {
    std::string name;
};
struct Update {
    Uuid project_id;
    std::string name;
    std::string description;
};
struct AddDirectory {
    DirectoryOwner owner;
};
struct AddRemoteDirectory {
    DirectoryOwner owner;
    std::string host;
    std::string path;
};
struct RemoveDirectory {
    DirectoryOwner owner;
    Uuid directory_id;
};
struct AssignBrivet {
    Uuid project_id;
    std::string brivet_id;
    bool assigned = false;
};
struct SetWorkingDirectory {
    std::string brivet_id;
    std::optional<Uuid> directory_id;
};
struct AddLink {
    Uuid project_id;
    Provider provider = Provider::Other;
    std::string title;
    std::string url;
};
struct ImportSession {
    Uuid project_id;
    Provider provider = Provider::Other;
};
struct RemoveLink {
    Uuid project_id;
    Uuid link_id;
};
struct Delete {
    Uuid project_id;
};

}  // namespace brivet::projects::change

namespace brivet::projects {

using ProjectChange = std::variant<change::Create, change::Update, change::AddDirectory, change::AddRemoteDirectory,
                                   change::RemoveDirectory, change::AssignBrivet, change::SetWorkingDirectory,
                                   change::AddLink, change::ImportSession, change::RemoveLink, change::Delete>;

// Refuses keys the kind does not have, duplicates, missing fields and wrong
// types, with the JSON reader's description.
json::Read<ProjectChange> read_project_change(const Json& value);

// What the steps before the lock prepared: the checked folder of
// "addDirectory" or the remote canonical path of "addRemoteDirectory", and
// the link of "importSession".
struct Prepared {
    std::optional<std::string> folder;
    std::optional<SessionLink> imported_link;
};

// Applies the change to the record in memory; touches no file and no lock.
Result<void> apply_change(Projects& store, const ProjectChange& change, Prepared prepared);

}  // namespace brivet::projects
