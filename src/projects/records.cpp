/*
 * Converts the project store between JSON and records in memory, and finds projects and directory
 * lists in it. Reading runs from read_projects down through one reader per record type, and the
 * first fault ends the whole read. Writing runs from projects_json through store_value, which
 * gives no document at all if a checked path, host or session file is not UTF-8. In both
 * directions text is moved where the source is handed over, so a consumed document or store must
 * not be used again.
 */
#include "projects/records.hpp"

#include <algorithm>
#include <array>

#include "common/json.hpp"
#include "common/utf8.hpp"

namespace brivet::projects {
namespace {

// Serves both directions: provider_word looks up the word and read_provider the value, so one
// entry here keeps them in step.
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
    // The pointer leads into the caller's document, so that a reader can move text out of it, and
    // the document must outlive it. A key that holds null counts as present here; its reader
    // decides what null means.
    auto found = object.find(key);
    if (found == object.end()) return fault(std::string("missing field `") + key + "`");
    return &*found;
}

// Checks the JSON type alone. The name in "what" is used just for the fault text, and the callers
// use TRY for the check and go on with their own reference.
Read<const Json*> open_record(const Json& value, std::string_view what) {
    if (!value.is_object()) return fault(json::invalid_type(value, "struct " + std::string(what)));
    return &value;
}

// Stops at the first item its reader refuses. Earlier items may have lost their strings to the
// records by then, so a document that failed to read must not be read again.
template <class T, class Reader>
Read<std::vector<T>> read_array(Json& value, Reader&& reader) {
    if (!value.is_array()) return fault(json::invalid_type(value, "a sequence"));
    std::vector<T> items;
    items.reserve(value.size());
    for (auto& item : value) {
        auto read = TRY(reader(item));
        items.push_back(std::move(read));
    }
    return items;
}

// A value that is not a string goes to json::read_string, which describes the fault. A string is
// moved out and its node left in a moved-from state, so each one can be taken once.
Read<std::string> take_string(Json& value) {
    if (!value.is_string()) return json::read_string(value);
    return std::move(value.get_ref<std::string&>());
}

Read<std::string> string_member(Json& object, const char* key) {
    auto value = TRY(member(object, key));
    return take_string(*value);
}

Read<Uuid> uuid_member(Json& object, const char* key) {
    auto value = TRY(member(object, key));
    return read_uuid(*value);
}

Read<Directory> read_directory(Json& value) {
    TRY(open_record(value, "Directory"));
    Directory directory;
    auto id = TRY(uuid_member(value, "id"));
    auto path = TRY(string_member(value, "path"));
    directory.id = id;
    directory.path = std::move(path);
    // A missing key leaves ssh_host empty. A null is not treated as missing: it goes to
    // take_string like any other value, unlike workingDirectory below.
    if (auto host = value.find("sshHost"); host != value.end()) {
        auto text = TRY(take_string(*host));
        directory.ssh_host = std::move(text);
    }
    return directory;
}

Read<BrivetDirectories> read_brivet_directories(Json& value) {
    TRY(open_record(value, "BrivetDirectories"));
    BrivetDirectories entry;
    auto directories = TRY(member(value, "directories"));
    auto list = TRY(read_array<Directory>(*directories, read_directory));
    entry.directories = std::move(list);
    // A missing key and null both mean that no working directory is set. The writer uses null for
    // that case, so it reads back the same.
    if (auto working = value.find("workingDirectory"); working != value.end() && !working->is_null()) {
        auto id = TRY(read_uuid(*working));
        entry.working_directory = id;
    }
    return entry;
}

// The "kind" word is read first because it decides which other members are required. A "url"
// source needs "url", a "session" source needs "sessionId" and "file", and members of the other
// kind are ignored.
Read<LinkSource> read_link_source(Json& value) {
    TRY(open_record(value, "LinkSource"));
    auto kind = TRY(string_member(value, "kind"));
    if (kind == "url") {
        auto url = TRY(string_member(value, "url"));
        return UrlSource{std::move(url)};
    }
    if (kind == "session") {
        auto session_id = TRY(uuid_member(value, "sessionId"));
        auto file = TRY(string_member(value, "file"));
        return SessionSource{session_id, std::move(file)};
    }
    return fault("unknown variant `" + kind + "`, expected `url` or `session`");
}

Read<SessionLink> read_session_link(Json& value) {
    TRY(open_record(value, "SessionLink"));
    auto id = TRY(uuid_member(value, "id"));
    auto provider_value = TRY(member(value, "provider"));
    auto provider = TRY(read_provider(*provider_value));
    auto title = TRY(string_member(value, "title"));
    auto source_value = TRY(member(value, "source"));
    auto source = TRY(read_link_source(*source_value));
    return SessionLink{id, provider, std::move(title), std::move(source)};
}

// Members are read in a fixed order, so when several are wrong the fault names the first: a
// project without both "name" and "links" is reported for "name".
Read<Project> read_project(Json& value) {
    TRY(open_record(value, "Project"));
    Project project;
    auto id = TRY(uuid_member(value, "id"));
    auto name = TRY(string_member(value, "name"));
    auto description = TRY(string_member(value, "description"));
    auto directories_value = TRY(member(value, "directories"));
    auto directories = TRY(read_array<Directory>(*directories_value, read_directory));
    auto brivets_value = TRY(member(value, "brivetIds"));
    auto brivet_ids = TRY(read_array<std::string>(*brivets_value, take_string));
    auto links_value = TRY(member(value, "links"));
    auto links = TRY(read_array<SessionLink>(*links_value, read_session_link));
    // Unlike the lists above, this one may be absent, which leaves the project with no citations.
    // If the key is present it must hold an array.
    if (auto citations = value.find("briefCitations"); citations != value.end()) {
        auto list =
            TRY(read_array<SourceCitation>(*citations, [](const Json& item) { return read_source_citation(item); }));
        project.brief_citations = std::move(list);
    }
    project.id = id;
    project.name = std::move(name);
    project.description = std::move(description);
    project.directories = std::move(directories);
    project.brivet_ids = std::move(brivet_ids);
    project.links = std::move(links);
    return project;
}

// Objects are filled key by key, with room for their members made first: an
// initializer list, or an object growing as it is filled, would copy every
// nested value once more, which is most of the cost of a large store. Text is
// moved out of a record that is handed over and copied from one that stays.
template <class Text>
Json text_value(Text& text) {
    // Text is deduced as const when the record is reached through a const store, so constness
    // alone selects the copy or the move. Passing a non-const string gives it up, even without
    // std::move at the call.
    if constexpr (std::is_const_v<Text>) {
        return Json(text);
    } else {
        return Json(std::move(text));
    }
}

// The count is capacity, not a limit: link_json reserves three members for a source, though a
// "url" source fills two. Raise the count when a record gains a member, or the object has to grow
// while it is filled.
Json object_of(std::size_t members) {
    Json object = Json::object();
    object.get_ref<Json::object_t&>().reserve(members);
    return object;
}

Json array_of(std::size_t items) {
    Json array = Json::array();
    array.get_ref<Json::array_t&>().reserve(items);
    return array;
}

// Does no UTF-8 check of its own; store_value calls link_is_utf8 before it, while the strings are
// still in the link.
template <class Link>
Json link_json(Link& link) {
    Json source = object_of(3);
    if (auto* url = std::get_if<UrlSource>(&link.source)) {
        source["kind"] = "url";
        source["url"] = text_value(url->url);
    } else {
        // Whatever is not a UrlSource is taken to be a SessionSource. Another alternative in the
        // variant would make std::get throw, so it needs its own branch here and in
        // read_link_source.
        auto& session = std::get<SessionSource>(link.source);
        source["kind"] = "session";
        source["sessionId"] = session.session_id.text();
        source["file"] = text_value(session.file);
    }
    Json item = object_of(4);
    item["id"] = link.id.text();
    item["provider"] = provider_word(link.provider);
    item["title"] = text_value(link.title);
    item["source"] = std::move(source);
    return item;
}

// A file path can hold bytes that are not UTF-8, which JSON text cannot carry. A link with a URL
// source has no such path and passes at once.
bool link_is_utf8(const SessionLink& link) {
    const auto* session = std::get_if<SessionSource>(&link.source);
    return !session || utf8::is_valid(session->file);
}

// Both checks come before the first text_value call, because that call may move the strings out of
// the directory.
template <class Grant>
std::optional<Json> directory_value(Grant& directory) {
    if (!utf8::is_valid(directory.path)) return std::nullopt;
    if (directory.ssh_host && !utf8::is_valid(*directory.ssh_host)) return std::nullopt;
    Json item = object_of(3);
    item["id"] = directory.id.text();
    item["path"] = text_value(directory.path);
    // The key is left out for a directory without a host, since read_directory tells the two kinds
    // apart by whether the key is there.
    if (directory.ssh_host) item["sshHost"] = text_value(*directory.ssh_host);
    return item;
}

template <class Directories>
std::optional<Json> directories_json(Directories& directories) {
    Json list = array_of(directories.size());
    for (auto& directory : directories) {
        auto item = directory_value(directory);
        if (!item) return std::nullopt;
        list.push_back(std::move(*item));
    }
    return list;
}

// Store is deduced as const Projects or Projects, and that constness reaches every string through
// the auto references, so one body serves the copying and the moving overload. When a later
// project fails a check, a store that was handed over has already lost the text of earlier ones.
template <class Store>
std::optional<Json> store_value(Store& store) {
    Json projects = array_of(store.projects.size());
    for (auto& project : store.projects) {
        auto directories = directories_json(project.directories);
        if (!directories) return std::nullopt;
        Json links = array_of(project.links.size());
        for (auto& link : project.links) {
            if (!link_is_utf8(link)) return std::nullopt;
            links.push_back(link_json(link));
        }
        Json brivet_ids = array_of(project.brivet_ids.size());
        for (auto& brivet_id : project.brivet_ids) brivet_ids.push_back(text_value(brivet_id));
        Json citations = array_of(project.brief_citations.size());
        for (const auto& citation : project.brief_citations) citations.push_back(source_citation_json(citation));
        Json item = object_of(7);
        item["id"] = project.id.text();
        item["name"] = text_value(project.name);
        item["description"] = text_value(project.description);
        item["directories"] = std::move(*directories);
        item["brivetIds"] = std::move(brivet_ids);
        item["links"] = std::move(links);
        item["briefCitations"] = std::move(citations);
        projects.push_back(std::move(item));
    }
    Json brivets = object_of(store.brivets.size());
    for (auto& [brivet_id, entry] : store.brivets) {
        auto directories = directories_json(entry.directories);
        if (!directories) return std::nullopt;
        Json written = object_of(2);
        written["directories"] = std::move(*directories);
        written["workingDirectory"] = entry.working_directory ? Json(entry.working_directory->text()) : Json(nullptr);
        // The map's ids are unique and ascending: appended without a lookup.
        brivets.get_ref<Json::object_t&>().emplace_back(brivet_id, std::move(written));
    }
    Json root = object_of(2);
    root["projects"] = std::move(projects);
    root["brivets"] = std::move(brivets);
    return root;
}

}  // namespace

std::string_view provider_word(Provider provider) {
    for (const auto& [value, word] : provider_words) {
        if (value == provider) return word;
    }
    // Reached for a value that has no entry in the table. Reading is stricter: read_provider
    // refuses a word it does not know and does not turn it into Other.
    return "other";
}

// The match is exact, so "codex" is accepted and "Codex" is not. The fault text spells out the
// words by hand and must be extended along with the table.
json::Read<Provider> read_provider(const Json& value) {
    auto word = TRY(json::read_string(value));
    for (const auto& [provider, text] : provider_words) {
        if (text == word) return provider;
    }
    return fault("unknown variant `" + word +
                 "`, expected one of `codex`, `claude`, `opencode`, `cursor`, `devin`, `other`");
}

bool Project::has_brivet(std::string_view brivet_id) const {
    return std::find(brivet_ids.begin(), brivet_ids.end(), brivet_id) != brivet_ids.end();
}

// The pointer leads into the projects vector, so adding or removing a project can invalidate it.
// An unknown id fails with the project_gone text.
Result<Project*> Projects::project_mut(const Uuid& id) {
    for (auto& project : projects) {
        if (project.id == id) return &project;
    }
    return fail(std::string(project_gone));
}

// For callers that just read: an unknown id gives a null pointer, which they must test, and not a
// failure.
const Project* Projects::find_project(const Uuid& id) const {
    for (const auto& project : projects) {
        if (project.id == id) return &project;
    }
    return nullptr;
}

// The two owners differ when nothing is found. For a Brivet the index operator creates an empty
// entry, so asking is enough to add the id to the store; for a project an unknown id is a failure.
// The returned pointer leads into the store and must not outlive it.
Result<std::vector<Directory>*> Projects::directories_mut(const DirectoryOwner& owner) {
    if (const auto* brivet = std::get_if<BrivetOwner>(&owner)) return &brivets[brivet->id].directories;
    auto project = TRY(project_mut(std::get<ProjectOwner>(owner).id));
    return &project->directories;
}

// Distinguishes two faults: a value that is not a string gets the JSON reader's description, while
// a string that does not parse is quoted in the message.
json::Read<Uuid> read_uuid(const Json& value) {
    auto text = TRY(json::read_string(value));
    auto id = Uuid::parse(text);
    if (!id) return fault("UUID parsing failed: invalid UUID \"" + text + "\"");
    return *id;
}

json::Read<SourceCitation> read_source_citation(const Json& value) {
    // Opened with a fixed list of keys, unlike the records above, which ignore unknown ones. A new
    // citation member must be added to this list as well as to source_citation_json.
    auto object = TRY(json::StrictObject::open(value, "SourceCitation", {"linkId", "offset", "endOffset", "sha256"}));
    auto link_id = TRY(object.required("linkId"));
    auto id = TRY(read_uuid(*link_id));
    auto offset = TRY(object.u64("offset"));
    auto end_offset = TRY(object.u64("endOffset"));
    auto sha256 = TRY(object.string("sha256"));
    return SourceCitation{id, offset, end_offset, std::move(sha256)};
}

// Consumes the document: a named rvalue reference is an lvalue, so the readers get it as mutable
// and move its strings into the records.
json::Read<Projects> read_projects(Json&& value) {
    TRY(open_record(value, "Projects"));
    auto projects_value = TRY(member(value, "projects"));
    auto projects = TRY(read_array<Project>(*projects_value, read_project));
    auto brivets_value = TRY(member(value, "brivets"));
    if (!brivets_value->is_object()) return fault(json::invalid_type(*brivets_value, "a map"));
    Projects store;
    store.projects = std::move(projects);
    for (auto& [brivet_id, entry] : brivets_value->items()) {
        auto directories = TRY(read_brivet_directories(entry));
        // The key is copied, since items() gives it as constant, but the strings inside the entry
        // are moved. emplace keeps an entry that is already there under the same id.
        store.brivets.emplace(brivet_id, std::move(directories));
    }
    return store;
}

// The const reference makes directory_value copy the text, so the directory stays usable.
std::optional<Json> directory_json(const Directory& directory) { return directory_value(directory); }

Json source_citation_json(const SourceCitation& citation) {
    Json item = object_of(4);
    item["linkId"] = citation.link_id.text();
    item["offset"] = citation.offset;
    item["endOffset"] = citation.end_offset;
    item["sha256"] = citation.sha256;
    return item;
}

std::optional<Json> projects_json(const Projects& store) { return store_value(store); }

// The parameter has a name and is therefore a non-const lvalue here, which makes store_value move
// the text out without a std::move.
std::optional<Json> projects_json(Projects&& store) { return store_value(store); }

}  // namespace brivet::projects
