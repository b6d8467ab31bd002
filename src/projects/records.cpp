#include "projects/records.hpp"

#include <algorithm>
#include <array>

#include "common/json.hpp"
#include "common/utf8.hpp"

namespace brivet::projects {
namespace {

constexpr std::array<std::pair<Provider, std::string_view>, 6> provider_words = {{
    {Provider::Codex, "codex"},
    {Provider::Claude, "claude"},
    {Provider::Opencode, "opencode"},
    {Provider::Cursor, "cursor"},
    {Provider::Devin, "devin"},
    {Provider::Other, "other"},
}};

template <class T>
using Read = json::Read<T>;

std::unexpected<json::Fault> fault(std::string text) { return std::unexpected(std::move(text)); }

// A member of a record whose unknown keys are ignored. The readers below take
// their strings out of the parsed document instead of copying them.
Read<Json*> member(Json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end()) return fault(std::string("missing field `") + key + "`");
    return &*found;
}

Read<const Json*> open_record(const Json& value, std::string_view what) {
    if (!value.is_object()) return fault(json::invalid_type(value, "struct " + std::string(what)));
    return &value;
}

template <class T, class Reader>
Read<std::vector<T>> read_array(Json& value, Reader&& reader) {
    if (!value.is_array()) return fault(json::invalid_type(value, "a sequence"));
    std::vector<T> items;
    items.reserve(value.size());
    for (auto& item : value) {
        auto read = reader(item);
        if (!read) return std::unexpected(read.error());
        items.push_back(std::move(*read));
    }
    return items;
}

Read<std::string> take_string(Json& value) {
    if (!value.is_string()) return json::read_string(value);
    return std::move(value.get_ref<std::string&>());
}

Read<std::string> string_member(Json& object, const char* key) {
    auto value = member(object, key);
    if (!value) return std::unexpected(value.error());
    return take_string(**value);
}

Read<Uuid> uuid_member(Json& object, const char* key) {
    auto value = member(object, key);
    if (!value) return std::unexpected(value.error());
    return read_uuid(**value);
}

Read<Directory> read_directory(Json& value) {
    auto object = open_record(value, "Directory");
    if (!object) return std::unexpected(object.error());
    Directory directory;
    auto id = uuid_member(value, "id");
    if (!id) return std::unexpected(id.error());
    auto path = string_member(value, "path");
    if (!path) return std::unexpected(path.error());
    directory.id = *id;
    directory.path = std::move(*path);
    if (auto host = value.find("sshHost"); host != value.end()) {
        auto text = take_string(*host);
        if (!text) return std::unexpected(text.error());
        directory.ssh_host = std::move(*text);
    }
    return directory;
}

Read<BrivetDirectories> read_brivet_directories(Json& value) {
    auto object = open_record(value, "BrivetDirectories");
    if (!object) return std::unexpected(object.error());
    BrivetDirectories entry;
    auto directories = member(value, "directories");
    if (!directories) return std::unexpected(directories.error());
    auto list = read_array<Directory>(**directories, read_directory);
    if (!list) return std::unexpected(list.error());
    entry.directories = std::move(*list);
    if (auto working = value.find("workingDirectory"); working != value.end() && !working->is_null()) {
        auto id = read_uuid(*working);
        if (!id) return std::unexpected(id.error());
        entry.working_directory = *id;
    }
    return entry;
}

Read<LinkSource> read_link_source(Json& value) {
    auto object = open_record(value, "LinkSource");
    if (!object) return std::unexpected(object.error());
    auto kind = string_member(value, "kind");
    if (!kind) return std::unexpected(kind.error());
    if (*kind == "url") {
        auto url = string_member(value, "url");
        if (!url) return std::unexpected(url.error());
        return UrlSource{std::move(*url)};
    }
    if (*kind == "session") {
        auto session_id = uuid_member(value, "sessionId");
        if (!session_id) return std::unexpected(session_id.error());
        auto file = string_member(value, "file");
        if (!file) return std::unexpected(file.error());
        return SessionSource{*session_id, std::move(*file)};
    }
    return fault("unknown variant `" + *kind + "`, expected `url` or `session`");
}

Read<SessionLink> read_session_link(Json& value) {
    auto object = open_record(value, "SessionLink");
    if (!object) return std::unexpected(object.error());
    auto id = uuid_member(value, "id");
    if (!id) return std::unexpected(id.error());
    auto provider_value = member(value, "provider");
    if (!provider_value) return std::unexpected(provider_value.error());
    auto provider = read_provider(**provider_value);
    if (!provider) return std::unexpected(provider.error());
    auto title = string_member(value, "title");
    if (!title) return std::unexpected(title.error());
    auto source_value = member(value, "source");
    if (!source_value) return std::unexpected(source_value.error());
    auto source = read_link_source(**source_value);
    if (!source) return std::unexpected(source.error());
    return SessionLink{*id, *provider, std::move(*title), std::move(*source)};
}

Read<Project> read_project(Json& value) {
    auto object = open_record(value, "Project");
    if (!object) return std::unexpected(object.error());
    Project project;
    auto id = uuid_member(value, "id");
    if (!id) return std::unexpected(id.error());
    auto name = string_member(value, "name");
    if (!name) return std::unexpected(name.error());
    auto description = string_member(value, "description");
    if (!description) return std::unexpected(description.error());
    auto directories_value = member(value, "directories");
    if (!directories_value) return std::unexpected(directories_value.error());
    auto directories = read_array<Directory>(**directories_value, read_directory);
    if (!directories) return std::unexpected(directories.error());
    auto brivets_value = member(value, "brivetIds");
    if (!brivets_value) return std::unexpected(brivets_value.error());
    auto brivet_ids = read_array<std::string>(**brivets_value, take_string);
    if (!brivet_ids) return std::unexpected(brivet_ids.error());
    auto links_value = member(value, "links");
    if (!links_value) return std::unexpected(links_value.error());
    auto links = read_array<SessionLink>(**links_value, read_session_link);
    if (!links) return std::unexpected(links.error());
    if (auto citations = value.find("briefCitations"); citations != value.end()) {
        auto list = read_array<SourceCitation>(*citations, [](const Json& item) { return read_source_citation(item); });
        if (!list) return std::unexpected(list.error());
        project.brief_citations = std::move(*list);
    }
    project.id = *id;
    project.name = std::move(*name);
    project.description = std::move(*description);
    project.directories = std::move(*directories);
    project.brivet_ids = std::move(*brivet_ids);
    project.links = std::move(*links);
    return project;
}

// Objects are filled key by key: an initializer list would copy every nested
// value once more, which is most of the cost of a large store.
Json link_json(const SessionLink& link) {
    Json source = Json::object();
    if (const auto* url = std::get_if<UrlSource>(&link.source)) {
        source["kind"] = "url";
        source["url"] = url->url;
    } else {
        const auto& session = std::get<SessionSource>(link.source);
        source["kind"] = "session";
        source["sessionId"] = session.session_id.text();
        source["file"] = session.file;
    }
    Json item = Json::object();
    item["id"] = link.id.text();
    item["provider"] = provider_word(link.provider);
    item["title"] = link.title;
    item["source"] = std::move(source);
    return item;
}

bool link_is_utf8(const SessionLink& link) {
    const auto* session = std::get_if<SessionSource>(&link.source);
    return !session || utf8::is_valid(session->file);
}

std::optional<Json> directories_json(const std::vector<Directory>& directories) {
    Json list = Json::array();
    for (const auto& directory : directories) {
        auto item = directory_json(directory);
        if (!item) return std::nullopt;
        list.push_back(std::move(*item));
    }
    return list;
}

}  // namespace

std::string_view provider_word(Provider provider) {
    for (const auto& [value, word] : provider_words) {
        if (value == provider) return word;
    }
    return "other";
}

json::Read<Provider> read_provider(const Json& value) {
    auto word = json::read_string(value);
    if (!word) return std::unexpected(word.error());
    for (const auto& [provider, text] : provider_words) {
        if (text == *word) return provider;
    }
    return fault("unknown variant `" + *word +
                 "`, expected one of `codex`, `claude`, `opencode`, `cursor`, `devin`, `other`");
}

bool Project::has_brivet(std::string_view brivet_id) const {
    return std::find(brivet_ids.begin(), brivet_ids.end(), brivet_id) != brivet_ids.end();
}

Result<Project*> Projects::project_mut(const Uuid& id) {
    for (auto& project : projects) {
        if (project.id == id) return &project;
    }
    return fail(std::string(project_gone));
}

const Project* Projects::find_project(const Uuid& id) const {
    for (const auto& project : projects) {
        if (project.id == id) return &project;
    }
    return nullptr;
}

Result<std::vector<Directory>*> Projects::directories_mut(const DirectoryOwner& owner) {
    if (const auto* brivet = std::get_if<BrivetOwner>(&owner)) return &brivets[brivet->id].directories;
    auto project = project_mut(std::get<ProjectOwner>(owner).id);
    if (!project) return std::unexpected(project.error());
    return &(*project)->directories;
}

json::Read<Uuid> read_uuid(const Json& value) {
    auto text = json::read_string(value);
    if (!text) return std::unexpected(text.error());
    auto id = Uuid::parse(*text);
    if (!id) return fault("UUID parsing failed: invalid UUID \"" + *text + "\"");
    return *id;
}

json::Read<SourceCitation> read_source_citation(const Json& value) {
    auto object = json::StrictObject::open(value, "SourceCitation", {"linkId", "offset", "endOffset", "sha256"});
    if (!object) return std::unexpected(object.error());
    auto link_id = object->required("linkId");
    if (!link_id) return std::unexpected(link_id.error());
    auto id = read_uuid(**link_id);
    if (!id) return std::unexpected(id.error());
    auto offset = object->u64("offset");
    if (!offset) return std::unexpected(offset.error());
    auto end_offset = object->u64("endOffset");
    if (!end_offset) return std::unexpected(end_offset.error());
    auto sha256 = object->string("sha256");
    if (!sha256) return std::unexpected(sha256.error());
    return SourceCitation{*id, *offset, *end_offset, std::move(*sha256)};
}

json::Read<Projects> read_projects(Json&& value) {
    auto object = open_record(value, "Projects");
    if (!object) return std::unexpected(object.error());
    auto projects_value = member(value, "projects");
    if (!projects_value) return std::unexpected(projects_value.error());
    auto projects = read_array<Project>(**projects_value, read_project);
    if (!projects) return std::unexpected(projects.error());
    auto brivets_value = member(value, "brivets");
    if (!brivets_value) return std::unexpected(brivets_value.error());
    if (!(*brivets_value)->is_object()) return fault(json::invalid_type(**brivets_value, "a map"));
    Projects store;
    store.projects = std::move(*projects);
    for (auto& [brivet_id, entry] : (*brivets_value)->items()) {
        auto directories = read_brivet_directories(entry);
        if (!directories) return std::unexpected(directories.error());
        store.brivets.emplace(brivet_id, std::move(*directories));
    }
    return store;
}

std::optional<Json> directory_json(const Directory& directory) {
    if (!utf8::is_valid(directory.path)) return std::nullopt;
    Json item = Json::object();
    item["id"] = directory.id.text();
    item["path"] = directory.path;
    if (directory.ssh_host) {
        if (!utf8::is_valid(*directory.ssh_host)) return std::nullopt;
        item["sshHost"] = *directory.ssh_host;
    }
    return item;
}

Json source_citation_json(const SourceCitation& citation) {
    Json item = Json::object();
    item["linkId"] = citation.link_id.text();
    item["offset"] = citation.offset;
    item["endOffset"] = citation.end_offset;
    item["sha256"] = citation.sha256;
    return item;
}

std::optional<Json> projects_json(const Projects& store) {
    Json projects = Json::array();
    for (const auto& project : store.projects) {
        auto directories = directories_json(project.directories);
        if (!directories) return std::nullopt;
        Json links = Json::array();
        for (const auto& link : project.links) {
            if (!link_is_utf8(link)) return std::nullopt;
            links.push_back(link_json(link));
        }
        Json citations = Json::array();
        for (const auto& citation : project.brief_citations) citations.push_back(source_citation_json(citation));
        Json item = Json::object();
        item["id"] = project.id.text();
        item["name"] = project.name;
        item["description"] = project.description;
        item["directories"] = std::move(*directories);
        item["brivetIds"] = project.brivet_ids;
        item["links"] = std::move(links);
        item["briefCitations"] = std::move(citations);
        projects.push_back(std::move(item));
    }
    Json brivets = Json::object();
    for (const auto& [brivet_id, entry] : store.brivets) {
        auto directories = directories_json(entry.directories);
        if (!directories) return std::nullopt;
        Json& written = brivets[brivet_id];
        written["directories"] = std::move(*directories);
        written["workingDirectory"] = entry.working_directory ? Json(entry.working_directory->text()) : Json(nullptr);
    }
    Json root = Json::object();
    root["projects"] = std::move(projects);
    root["brivets"] = std::move(brivets);
    return root;
}

}  // namespace brivet::projects
