/*
 * Reads project changes from tagged JSON and applies them to a project store in memory.
 * read_project_change looks at the kind first and then reads that kind's fields through a strict
 * object that is told which keys may appear; apply_change hands the resulting variant to the
 * matching Applier overload. Whatever needs a dialog, a remote host or a session file must already
 * be in the Prepared value, and the overloads that depend on it fail when it is empty. Nothing is
 * saved here: the caller decides whether to keep the altered store.
 */
#include "projects/changes.hpp"

#include <algorithm>

#include "common/json.hpp"
#include "common/utf8.hpp"
#include "projects/folders.hpp"
#include "projects/session_links.hpp"
#include "projects/text_checks.hpp"

namespace brivet::projects {
namespace {

template <class T>
using Read = json::Read<T>;

constexpr std::size_t name_limit = 100;
constexpr std::size_t description_limit = 12000;
constexpr std::size_t title_limit = 150;

Read<Uuid> uuid_field(const json::StrictObject& object, std::string_view key) {
    auto value = TRY(object.required(key));
    return read_uuid(*value);
}

Read<Provider> provider_field(const json::StrictObject& object) {
    auto value = TRY(object.required("provider"));
    return read_provider(*value);
}

// An owner is an object with a kind and an id. A project id has to read as a UUID, while a Brivet
// id may be any string. The kind is judged before the id, so an object with an unknown kind and no
// id is reported for its kind. Other keys are passed over.
Read<DirectoryOwner> read_owner(const Json& value) {
    if (!value.is_object()) return std::unexpected(json::invalid_type(value, "internally tagged enum DirectoryOwner"));
    auto kind = value.find("kind");
    if (kind == value.end()) return std::unexpected(std::string("missing field `kind`"));
    auto word = TRY(json::read_string(*kind));
    auto id = value.find("id");
    if (word != "project" && word != "brivet") {
        return std::unexpected("unknown variant `" + word + "`, expected `project` or `brivet`");
    }
    if (id == value.end()) return std::unexpected(std::string("missing field `id`"));
    if (word == "project") {
        auto project_id = TRY(read_uuid(*id));
        return ProjectOwner{project_id};
    }
    auto brivet_id = TRY(json::read_string(*id));
    return BrivetOwner{std::move(brivet_id)};
}

Read<DirectoryOwner> owner_field(const json::StrictObject& object) {
    auto value = TRY(object.required("owner"));
    return read_owner(*value);
}

// Reads the fields of one kind; `fields` lists the keys it may have.
template <class Reader>
Read<ProjectChange> read_kind(const Json& value, std::initializer_list<std::string_view> fields, Reader&& reader) {
    auto object = TRY(json::StrictObject::open(value, "ProjectChange", fields));
    return reader(object);
}

// Each reader takes its fields in a fixed order and stops at the first failure. An addLink with a
// malformed projectId and no url is therefore reported for the projectId alone.
Read<ProjectChange> read_by_kind(const Json& value, std::string_view kind) {
    using Object = const json::StrictObject&;
    if (kind == "create") {
        return read_kind(value, {"kind", "name"}, [](Object o) -> Read<ProjectChange> {
            auto name = TRY(o.string("name"));
            return change::Create{std::move(name)};
        });
    }
    if (kind == "update") {
        return read_kind(value, {"kind", "projectId", "name", "description"}, [](Object o) -> Read<ProjectChange> {
            auto project_id = TRY(uuid_field(o, "projectId"));
            auto name = TRY(o.string("name"));
            auto description = TRY(o.string("description"));
            return change::Update{project_id, std::move(name), std::move(description)};
        });
    }
    if (kind == "addDirectory") {
        return read_kind(value, {"kind", "owner"}, [](Object o) -> Read<ProjectChange> {
            auto owner = TRY(owner_field(o));
            return change::AddDirectory{std::move(owner)};
        });
    }
    if (kind == "addRemoteDirectory") {
        return read_kind(value, {"kind", "owner", "host", "path"}, [](Object o) -> Read<ProjectChange> {
            auto owner = TRY(owner_field(o));
            auto host = TRY(o.string("host"));
            auto path = TRY(o.string("path"));
            return change::AddRemoteDirectory{std::move(owner), std::move(host), std::move(path)};
        });
    }
    if (kind == "removeDirectory") {
        return read_kind(value, {"kind", "owner", "directoryId"}, [](Object o) -> Read<ProjectChange> {
            auto owner = TRY(owner_field(o));
            auto directory_id = TRY(uuid_field(o, "directoryId"));
            return change::RemoveDirectory{std::move(owner), directory_id};
        });
    }
    if (kind == "assignBrivet") {
        return read_kind(value, {"kind", "projectId", "brivetId", "assigned"}, [](Object o) -> Read<ProjectChange> {
            auto project_id = TRY(uuid_field(o, "projectId"));
            auto brivet_id = TRY(o.string("brivetId"));
            auto assigned = TRY(o.boolean("assigned"));
            return change::AssignBrivet{project_id, std::move(brivet_id), assigned};
        });
    }
    if (kind == "setWorkingDirectory") {
        return read_kind(value, {"kind", "brivetId", "directoryId"}, [](Object o) -> Read<ProjectChange> {
            auto brivet_id = TRY(o.string("brivetId"));
            std::optional<Uuid> directory_id;
            // When no id is given the optional stays empty, and applying the change then clears
            // the Brivet's working directory.
            if (const Json* given = o.optional("directoryId")) {
                auto id = TRY(read_uuid(*given));
                directory_id = id;
            }
            return change::SetWorkingDirectory{std::move(brivet_id), directory_id};
        });
    }
    if (kind == "addLink") {
        return read_kind(value, {"kind", "projectId", "provider", "title", "url"}, [](Object o) -> Read<ProjectChange> {
            auto project_id = TRY(uuid_field(o, "projectId"));
            auto provider = TRY(provider_field(o));
            auto title = TRY(o.string("title"));
            auto url = TRY(o.string("url"));
            return change::AddLink{project_id, provider, std::move(title), std::move(url)};
        });
    }
    if (kind == "importSession") {
        return read_kind(value, {"kind", "projectId", "provider"}, [](Object o) -> Read<ProjectChange> {
            auto project_id = TRY(uuid_field(o, "projectId"));
            auto provider = TRY(provider_field(o));
            return change::ImportSession{project_id, provider};
        });
    }
    if (kind == "removeLink") {
        return read_kind(value, {"kind", "projectId", "linkId"}, [](Object o) -> Read<ProjectChange> {
            auto project_id = TRY(uuid_field(o, "projectId"));
            auto link_id = TRY(uuid_field(o, "linkId"));
            return change::RemoveLink{project_id, link_id};
        });
    }
    if (kind == "delete") {
        return read_kind(value, {"kind", "projectId"}, [](Object o) -> Read<ProjectChange> {
            auto project_id = TRY(uuid_field(o, "projectId"));
            return change::Delete{project_id};
        });
    }
    // The names in this message are kept by hand, so a new kind has to be added here as well as in
    // the chain above.
    return std::unexpected(
        "unknown variant `" + std::string(kind) +
        "`, expected one of `create`, `update`, `addDirectory`, `addRemoteDirectory`, `removeDirectory`, "
        "`assignBrivet`, `setWorkingDirectory`, `addLink`, `importSession`, `removeLink`, `delete`");
}

// Every directory the Brivet may choose as its working directory.
bool in_grant_set(const Projects& store, const std::string& brivet_id, const Uuid& directory_id) {
    auto owns = [&](const std::vector<Directory>& directories) {
        return std::any_of(directories.begin(), directories.end(),
                           [&](const Directory& directory) { return directory.id == directory_id; });
    };
    // The Brivet's own grants are searched first, then those of the projects it is assigned to. A
    // Brivet without an entry in store.brivets is not an error: it can still reach directories
    // through a project.
    if (auto entry = store.brivets.find(brivet_id); entry != store.brivets.end() && owns(entry->second.directories)) {
        return true;
    }
    return std::any_of(store.projects.begin(), store.projects.end(), [&](const Project& project) {
        return project.has_brivet(brivet_id) && owns(project.directories);
    });
}

// Has one overload per kind of change; std::visit does not compile if an alternative is left
// without one. The store is the caller's own record, changed in place, while prepared is owned
// here so that an imported link can be moved out of it.
struct Applier {
    Projects& store;
    Prepared prepared;

    Result<void> operator()(const change::Create& create) {
        auto name = TRY(bounded_text(create.name, name_limit, true));
        // Names are not compared with those of existing projects, so two projects may share one;
        // the random id tells them apart.
        store.projects.push_back(Project{Uuid::random_v4(), std::move(name), "", {}, {}, {}, {}});
        return {};
    }

    Result<void> operator()(const change::Update& update) {
        // The lookup and both text checks come before the first assignment, so a refused name or
        // description leaves the project as it was.
        auto project = TRY(store.project_mut(update.project_id));
        auto name = TRY(bounded_text(update.name, name_limit, true));
        auto description = TRY(bounded_text(update.description, description_limit, false));
        // The citations back the brief as it was written; new notes drop them.
        if (description != project->description) project->brief_citations.clear();
        project->name = std::move(name);
        project->description = std::move(description);
        return {};
    }

    Result<void> operator()(const change::AddDirectory& add) {
        if (!prepared.folder) return fail("Choose a directory first.");
        auto directories = TRY(store.directories_mut(add.owner));
        // Granting a folder twice succeeds without adding an entry, which keeps the id that a
        // working directory may already refer to. Remote entries are skipped, because /srv/app on
        // some host is not the local /srv/app.
        bool granted = std::any_of(directories->begin(), directories->end(), [&](const Directory& directory) {
            return !directory.ssh_host && same_path(directory.path, *prepared.folder);
        });
        if (!granted) directories->push_back(Directory{Uuid::random_v4(), *prepared.folder, std::nullopt});
        return {};
    }

    Result<void> operator()(const change::AddRemoteDirectory& add) {
        if (!prepared.folder) return fail("Check the remote directory before granting it.");
        if (!valid_ssh_alias(add.host)) return fail(std::string(invalid_host_sentence));
        // prepare validated the path as typed, but what gets stored is the path the host sent
        // back, so that answer has to pass the same checks before it enters the store.
        if (!utf8::is_valid(*prepared.folder)) return fail("The remote directory path is invalid.");
        TRY(validate_remote_path(*prepared.folder, false));
        auto directories = TRY(store.directories_mut(add.owner));
        // A grant is the pair of host and path: /srv/app on "build" and /srv/app on "web" are two
        // entries. A local directory has no host and so never matches here.
        bool granted = std::any_of(directories->begin(), directories->end(), [&](const Directory& directory) {
            return directory.ssh_host == add.host && same_path(directory.path, *prepared.folder);
        });
        if (!granted) directories->push_back(Directory{Uuid::random_v4(), *prepared.folder, add.host});
        return {};
    }

    Result<void> operator()(const change::RemoveDirectory& remove) {
        auto directories = TRY(store.directories_mut(remove.owner));
        // An id that is not in the list removes nothing and still succeeds, so repeating the
        // request is harmless.
        std::erase_if(*directories, [&](const Directory& directory) { return directory.id == remove.directory_id; });
        return {};
    }

    Result<void> operator()(const change::AssignBrivet& assign) {
        auto project = TRY(store.project_mut(assign.project_id));
        // Erasing first keeps an id from being listed twice. With a, b, c in the list, assigning a
        // again gives b, c, a, and unassigning it gives b, c.
        std::erase(project->brivet_ids, assign.brivet_id);
        if (assign.assigned) project->brivet_ids.push_back(assign.brivet_id);
        return {};
    }

    Result<void> operator()(const change::SetWorkingDirectory& set) {
        // Clearing the working directory needs no grant, so the check applies only when an id is
        // given.
        if (set.directory_id && !in_grant_set(store, set.brivet_id, *set.directory_id)) {
            return fail("Choose a working directory granted to this Brivet.");
        }
        // The subscript creates the entry if the store has none for this Brivet yet, as when its
        // directories so far all come from projects.
        store.brivets[set.brivet_id].working_directory = set.directory_id;
        return {};
    }

    Result<void> operator()(const change::AddLink& add) {
        // The address is judged against the chosen provider, and the value session_url returns is
        // stored instead of the text typed in.
        auto url = TRY(session_url(add.url, add.provider));
        auto project = TRY(store.project_mut(add.project_id));
        auto title = TRY(bounded_text(add.title, title_limit, true));
        return add_link(*project,
                        SessionLink{Uuid::random_v4(), add.provider, std::move(title), UrlSource{std::move(url)}});
    }

    Result<void> operator()(const change::ImportSession& import) {
        // The project is looked up again although the dialog came first, because it may have been
        // deleted while the user was choosing a file.
        auto project = TRY(store.project_mut(import.project_id));
        if (!prepared.imported_link) return fail("Choose a session first.");
        // The link, id included, was built before the lock was taken. It is moved out here, so one
        // Applier serves a single change.
        return add_link(*project, std::move(*prepared.imported_link));
    }

    Result<void> operator()(const change::RemoveLink& remove) {
        auto project = TRY(store.project_mut(remove.project_id));
        std::erase_if(project->links, [&](const SessionLink& link) { return link.id == remove.link_id; });
        // Citations that point to the link go with it; otherwise the brief would cite a source the
        // project no longer holds.
        std::erase_if(project->brief_citations,
                      [&](const SourceCitation& citation) { return citation.link_id == remove.link_id; });
        return {};
    }

    Result<void> operator()(const change::Delete& remove) {
        // The project's directories, links and Brivet assignments are part of its record and
        // vanish with it. Deleting a project that is already gone succeeds.
        std::erase_if(store.projects, [&](const Project& project) { return project.id == remove.project_id; });
        return {};
    }
};

}  // namespace

// The kind is read on its own before the object is opened strictly, because the set of allowed
// keys depends on it. A value that is not an object, has no kind or has a kind that is not a
// string is refused here.
json::Read<ProjectChange> read_project_change(const Json& value) {
    if (!value.is_object()) return std::unexpected(json::invalid_type(value, "internally tagged enum ProjectChange"));
    auto kind = value.find("kind");
    if (kind == value.end()) return std::unexpected(std::string("missing field `kind`"));
    auto word = TRY(json::read_string(*kind));
    return read_by_kind(value, word);
}

// Prepared has to come from the same change; kinds that need nothing ignore it. No overload rolls
// back its edits, so after a failure the caller should drop its copy of the store, as
// change_projects does by returning before the save.
Result<void> apply_change(Projects& store, const ProjectChange& change, Prepared prepared) {
    return std::visit(Applier{store, std::move(prepared)}, change);
}

}  // namespace brivet::projects
