/*
 * Reads and writes the project store's JSON text straight into and out of the records. The reader
 * walks the nested objects with one scanner; an object with fixed keys marks those it met as bits
 * in a mask of its own and checks the mask when the object ends, and a false from any level ends
 * the whole read. The writer appends to one string in a fixed key order without spaces. The two
 * sides must change together: a key that only the writer knows would send each file holding it to
 * the general reader.
 */
#include "projects/store_text.hpp"

#include <charconv>

#include "common/json_scanner.hpp"
#include "common/json_writer.hpp"
#include "common/utf8.hpp"

namespace brivet::projects {
namespace {

// Methods return false at the first thing they do not take and may leave their target half filled,
// so the records count only when store() returned true.
class StoreReader {
public:
    explicit StoreReader(std::string_view text) : scan_(text) {}

    bool store(Projects& store) {
        unsigned seen = 0;
        bool read = scan_.object([&](std::string_view key) {
            if (key == "projects") return json::once(seen, 1u << 0) && projects(store.projects);
            if (key == "brivets") return json::once(seen, 1u << 1) && brivets(store.brivets);
            // Skipping an unknown key would hide it from the general reader, which has to decide
            // about such text.
            return false;
        });
        // Both keys are required, even when their values are empty, and nothing may follow the
        // closing brace.
        return read && seen == 0b11 && scan_.at_end();
    }

private:
    bool projects(std::vector<Project>& projects) {
        // The element is added first and parsed in place. The reference stays good because nothing
        // else grows this vector meanwhile, and a partial element left by a failed parse goes away
        // with the whole store in read_store_text.
        return scan_.array([&] { return project(projects.emplace_back()); });
    }

    // Each of the seven keys owns one bit, 0 to 6. A new key needs a free bit here and a place in
    // the final mask, as a required or an optional one.
    bool project(Project& project) {
        unsigned seen = 0;
        bool read = scan_.object([&](std::string_view key) {
            if (key == "id") return json::once(seen, 1u << 0) && uuid(project.id);
            if (key == "name") return json::once(seen, 1u << 1) && scan_.string(project.name);
            if (key == "description") return json::once(seen, 1u << 2) && scan_.string(project.description);
            if (key == "directories") return json::once(seen, 1u << 3) && directories(project.directories);
            if (key == "brivetIds") {
                return json::once(seen, 1u << 4) &&
                       scan_.array([&] { return scan_.string(project.brivet_ids.emplace_back()); });
            }
            if (key == "links") {
                return json::once(seen, 1u << 5) && scan_.array([&] { return link(project.links.emplace_back()); });
            }
            if (key == "briefCitations") {
                return json::once(seen, 1u << 6) &&
                       scan_.array([&] { return citation(project.brief_citations.emplace_back()); });
            }
            return false;
        });
        // The citations may be missing.
        return read && (seen | (1u << 6)) == 0b1111111;
    }

    bool directories(std::vector<Directory>& directories) {
        return scan_.array([&] { return directory(directories.emplace_back()); });
    }

    bool directory(Directory& directory) {
        unsigned seen = 0;
        bool read = scan_.object([&](std::string_view key) {
            if (key == "id") return json::once(seen, 1u << 0) && uuid(directory.id);
            if (key == "path") return json::once(seen, 1u << 1) && scan_.string(directory.path);
            // The host is created only when its key is present, so a directory without the key
            // keeps it empty and the writer leaves the key out again.
            if (key == "sshHost") return json::once(seen, 1u << 2) && scan_.string(directory.ssh_host.emplace());
            return false;
        });
        // The id and path are required and the host is optional: 0b011 and 0b111 pass, while
        // 0b101, an id and a host without a path, fails.
        return read && (seen & 0b11) == 0b11;
    }

    bool brivets(std::map<std::string, BrivetDirectories>& brivets) {
        return scan_.object([&](std::string_view key) {
            // The keys here are ids and not fixed words, so the map takes the place of the bit
            // mask: a repeated id is not inserted, and the read fails.
            auto [entry, inserted] = brivets.try_emplace(std::string(key));
            return inserted && brivet(entry->second);
        });
    }

    bool brivet(BrivetDirectories& entry) {
        unsigned seen = 0;
        bool read = scan_.object([&](std::string_view key) {
            if (key == "directories") return json::once(seen, 1u << 0) && directories(entry.directories);
            if (key == "workingDirectory") {
                if (!json::once(seen, 1u << 1)) return false;
                // A null and a missing key both leave the working directory empty; the writer puts
                // null.
                if (scan_.null()) return true;
                return uuid(entry.working_directory.emplace());
            }
            return false;
        });
        return read && (seen & 1u) != 0;
    }

    bool link(SessionLink& link) {
        unsigned seen = 0;
        bool read = scan_.object([&](std::string_view key) {
            if (key == "id") return json::once(seen, 1u << 0) && uuid(link.id);
            if (key == "provider") return json::once(seen, 1u << 1) && provider(link.provider);
            if (key == "title") return json::once(seen, 1u << 2) && scan_.string(link.title);
            if (key == "source") return json::once(seen, 1u << 3) && source(link.source);
            return false;
        });
        return read && seen == 0b1111;
    }

    bool source(LinkSource& source) {
        // The tag is written first, but any order reads the same.
        unsigned seen = 0;
        // The values are collected first, because the kind that says which of them belong together
        // may come last.
        std::string kind, url, file;
        Uuid session_id;
        bool read = scan_.object([&](std::string_view key) {
            if (key == "kind") return json::once(seen, 1u << 0) && scan_.string(kind);
            if (key == "url") return json::once(seen, 1u << 1) && scan_.string(url);
            if (key == "sessionId") return json::once(seen, 1u << 2) && uuid(session_id);
            if (key == "file") return json::once(seen, 1u << 3) && scan_.string(file);
            return false;
        });
        if (!read) return false;
        // The mask must fit the kind exactly: kind and url make 0b0011, while kind, sessionId and
        // file make 0b1101. A "url" source that also carries a file has 0b1011 and is refused.
        if (kind == "url" && seen == 0b0011) {
            source = UrlSource{std::move(url)};
            return true;
        }
        if (kind == "session" && seen == 0b1101) {
            source = SessionSource{session_id, std::move(file)};
            return true;
        }
        return false;
    }

    bool citation(SourceCitation& citation) {
        unsigned seen = 0;
        bool read = scan_.object([&](std::string_view key) {
            if (key == "linkId") return json::once(seen, 1u << 0) && uuid(citation.link_id);
            if (key == "offset") return json::once(seen, 1u << 1) && scan_.u64(citation.offset);
            if (key == "endOffset") return json::once(seen, 1u << 2) && scan_.u64(citation.end_offset);
            if (key == "sha256") return json::once(seen, 1u << 3) && scan_.string(citation.sha256);
            return false;
        });
        return read && seen == 0b1111;
    }

    bool uuid(Uuid& id) {
        if (!scan_.string(text_)) return false;
        auto parsed = Uuid::parse(text_);
        if (!parsed) return false;
        id = *parsed;
        return true;
    }

    bool provider(Provider& provider) {
        if (!scan_.string(text_)) return false;
        // The words come from provider_word, which the writer uses too, so both sides agree. A new
        // provider has to join this list, or its links are refused here.
        for (Provider candidate : {Provider::Codex, Provider::Claude, Provider::Opencode, Provider::Cursor,
                                   Provider::Devin, Provider::Other}) {
            if (provider_word(candidate) == text_) {
                provider = candidate;
                return true;
            }
        }
        return false;
    }

    // The one read position all methods share; each must consume exactly its own value for the
    // next to start in the right place.
    json::Scanner scan_;
    std::string text_;  // reused for ids and words
};

// Text JSON.stringify writes as it is: printable ASCII without a quotation
// mark or backslash.
bool plain_ascii(std::string_view text) {
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 must compare as 195, not as
    // a negative number. The byte 0x7F passes, since JSON needs no escape for it.
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x80 || c == '"' || c == '\\') return false;
    }
    return true;
}

// A false from one of the methods leaves partial text in out_, and store() then returns nothing in
// its place. A writer serves one store only, since the finished string is moved out.
class StoreWriter {
public:
    std::optional<std::string> store(const Projects& store) {
        // A starting size that saves early regrowth, not a limit.
        out_.reserve(4096);
        out_ += R"({"projects":[)";
        bool first = true;
        for (const auto& project : store.projects) {
            comma(first);
            // The loop variable hides the method of the same name, hence the explicit this.
            if (!this->project(project)) return std::nullopt;
        }
        out_ += R"(],"brivets":{)";
        first = true;
        // The map is walked in key order, so the order in which entries were added does not show
        // in the text.
        for (const auto& [brivet_id, entry] : store.brivets) {
            comma(first);
            string(brivet_id);
            out_ += R"(:{"directories":)";
            if (!directories(entry.directories)) return std::nullopt;
            out_ += R"(,"workingDirectory":)";
            if (entry.working_directory) {
                uuid(*entry.working_directory);
            } else {
                out_ += "null";
            }
            out_ += '}';
        }
        out_ += "}}";
        return std::move(out_);
    }

private:
    bool project(const Project& project) {
        out_ += R"({"id":)";
        uuid(project.id);
        out_ += R"(,"name":)";
        string(project.name);
        out_ += R"(,"description":)";
        string(project.description);
        out_ += R"(,"directories":)";
        if (!directories(project.directories)) return false;
        out_ += R"(,"brivetIds":[)";
        bool first = true;
        for (const auto& brivet_id : project.brivet_ids) {
            comma(first);
            string(brivet_id);
        }
        out_ += R"(],"links":[)";
        first = true;
        for (const auto& link : project.links) {
            comma(first);
            if (!this->link(link)) return false;
        }
        // An empty list is still written as [], although the reader also takes a project without
        // this key.
        out_ += R"(],"briefCitations":[)";
        first = true;
        for (const auto& citation : project.brief_citations) {
            comma(first);
            this->citation(citation);
        }
        out_ += "]}";
        return true;
    }

    bool directories(const std::vector<Directory>& directories) {
        out_ += '[';
        bool first = true;
        for (const auto& directory : directories) {
            comma(first);
            // A path must come back unchanged, since a replaced byte would name another folder.
            // Invalid UTF-8 therefore fails the whole encoding here, while names and titles go
            // through string(), which replaces it.
            if (!utf8::is_valid(directory.path)) return false;
            out_ += R"({"id":)";
            uuid(directory.id);
            out_ += R"(,"path":)";
            string(directory.path);
            if (directory.ssh_host) {
                if (!utf8::is_valid(*directory.ssh_host)) return false;
                out_ += R"(,"sshHost":)";
                string(*directory.ssh_host);
            }
            out_ += '}';
        }
        out_ += ']';
        return true;
    }

    bool link(const SessionLink& link) {
        out_ += R"({"id":)";
        uuid(link.id);
        // The opening quotation mark is part of this piece and the closing one starts the next, so
        // the provider word goes in unescaped and must never need an escape.
        out_ += R"(,"provider":")";
        out_ += provider_word(link.provider);
        out_ += R"(","title":)";
        string(link.title);
        if (const auto* url = std::get_if<UrlSource>(&link.source)) {
            out_ += R"(,"source":{"kind":"url","url":)";
            string(url->url);
        } else {
            const auto& session = std::get<SessionSource>(link.source);
            // The file name follows the same rule as directory paths: exact or not at all.
            if (!utf8::is_valid(session.file)) return false;
            out_ += R"(,"source":{"kind":"session","sessionId":)";
            uuid(session.session_id);
            out_ += R"(,"file":)";
            string(session.file);
        }
        out_ += "}}";
        return true;
    }

    void citation(const SourceCitation& citation) {
        out_ += R"({"linkId":)";
        uuid(citation.link_id);
        out_ += R"(,"offset":)";
        number(citation.offset);
        out_ += R"(,"endOffset":)";
        number(citation.end_offset);
        out_ += R"(,"sha256":)";
        string(citation.sha256);
        out_ += '}';
    }

    // Puts a comma before each item but the first, so three items get two commas and an empty list
    // gets none. The flag has to be set to true again before each new list.
    void comma(bool& first) {
        if (!first) out_ += ',';
        first = false;
    }

    void uuid(const Uuid& id) {
        out_ += '"';
        out_ += id.text();
        out_ += '"';
    }

    // Invalid UTF-8 is written as U+FFFD, as the general writer does.
    void string(std::string_view text) {
        // The quick path must give the same bytes as json::quote, so plain_ascii may pass only
        // text that needs no escape. An empty string takes this path and becomes "".
        if (plain_ascii(text)) {
            out_ += '"';
            out_ += text;
            out_ += '"';
        } else {
            out_ += json::quote(text);
        }
    }

    void number(std::uint64_t value) {
        // The largest 64-bit value, 18446744073709551615, has 20 digits, so the conversion cannot
        // run out of room and its error code needs no check. No NUL is written; the end comes from
        // written.ptr.
        char digits[24];
        auto written = std::to_chars(digits, digits + sizeof digits, value);
        out_.append(digits, written.ptr);
    }

    std::string out_;
};

}  // namespace

std::optional<Projects> read_store_text(std::string_view text) {
    Projects store;
    if (!StoreReader(text).store(store)) return std::nullopt;
    return store;
}

// save() encodes before it touches the disk, so a refusal here leaves the stored file as it was.
std::optional<std::string> write_store_text(const Projects& store) { return StoreWriter().store(store); }

}  // namespace brivet::projects
