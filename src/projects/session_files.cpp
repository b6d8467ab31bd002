/*
 * Turns a transcript file on disk into a session link. import_session settles the real path, opens
 * the file and hands the descriptor over to parse_session_header, which collects bytes in one
 * buffer and cuts them into lines. Each line that parses as JSON goes to header_session_id, and
 * the first id accepted ends the search. A Claude file named after a UUID narrows the search to
 * that id.
 */
#include "projects/session_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/json.hpp"
#include "common/json_reader.hpp"
#include "common/utf8.hpp"

namespace brivet::projects {

namespace fs = std::filesystem;

namespace {

// The buffer is allocated at this size up front, so a file made of one huge line costs no more
// memory than any other.
constexpr std::size_t header_byte_limit = 512 * 1024;
constexpr std::size_t header_line_limit = 64;
constexpr std::string_view unreadable = "Could not read the session header.";

// The session id a header line of the provider names, if the line is one.
std::optional<Uuid> header_session_id(const Json& line, Provider provider) {
    if (!line.is_object()) return std::nullopt;
    auto type = line.find("type");
    if (type == line.end() || !type->is_string()) return std::nullopt;
    const std::string& kind = type->get_ref<const std::string&>();
    const Json* id = nullptr;
    // Codex keeps the id inside "payload", while Claude repeats it as "sessionId" at the top level
    // of its messages, so three kinds of line can serve as a Claude header.
    if (provider == Provider::Codex && kind == "session_meta") {
        auto payload = line.find("payload");
        if (payload == line.end() || !payload->is_object()) return std::nullopt;
        auto found = payload->find("id");
        if (found != payload->end()) id = &*found;
    } else if (provider == Provider::Claude && (kind == "user" || kind == "system" || kind == "assistant")) {
        auto found = line.find("sessionId");
        if (found != line.end()) id = &*found;
    }
    if (!id || !id->is_string()) return std::nullopt;
    return Uuid::parse(id->get_ref<const std::string&>());
}

}  // namespace

Result<Uuid> parse_session_header(int fd, Provider provider, const std::optional<Uuid>& expected) {
    std::string window;
    window.resize(header_byte_limit);
    std::size_t filled = 0;
    std::size_t line_start = 0;
    std::size_t lines = 0;
    bool at_end = false;
    auto not_found = [] {
        return fail("This file does not contain a recognized session header for the selected CLI.");
    };
    while (lines < header_line_limit) {
        std::size_t newline = window.find('\n', line_start);
        // Reads more only while the current line has no newline among the bytes read so far. Bytes
        // from `filled` on are just padding of the buffer, so a match there would not count.
        // `line_start` never passes `filled`.
        while ((newline == std::string::npos || newline >= filled) && !at_end && filled < header_byte_limit) {
            ssize_t got = ::read(fd, window.data() + filled, header_byte_limit - filled);
            if (got < 0) {
                if (errno == EINTR) continue;
                return fail(std::string(unreadable));
            }
            if (got == 0) at_end = true;
            filled += static_cast<std::size_t>(got);
            newline = window.find('\n', line_start);
        }
        if (newline != std::string::npos && newline >= filled) newline = std::string::npos;
        // Nothing follows the last newline, or the file is empty: stop without counting an empty
        // line.
        if (line_start >= filled && newline == std::string::npos) break;
        // A last line without a newline is still tried. For "a\nb" the second line runs from 2 to
        // 3, and the loop ends after it. A line cut off at the byte limit is handled the same way.
        std::size_t line_end = newline == std::string::npos ? filled : newline;
        std::string_view line = std::string_view(window).substr(line_start, line_end - line_start);
        if (newline != std::string::npos && line.ends_with('\r')) line.remove_suffix(1);
        ++lines;
        // Invalid UTF-8 fails the whole read, whereas a valid line that is not JSON or not a
        // header is passed over.
        if (!utf8::is_valid(line)) return fail(std::string(unreadable));
        if (auto parsed = json::parse_strict(line)) {
            auto id = header_session_id(*parsed, provider);
            // The expected id binds Claude files only; for Codex the first id found is returned.
            if (id && (!expected || provider != Provider::Claude || *id == *expected)) return *id;
        }
        if (newline == std::string::npos) break;
        line_start = newline + 1;
    }
    return not_found();
}

Result<Uuid> parse_session_header(UniqueFd file, Provider provider, const std::optional<Uuid>& expected) {
    return parse_session_header(file.get(), provider, expected);
}

Result<SessionLink> import_session(const fs::path& path, Provider provider) {
    if (provider != Provider::Codex && provider != Provider::Claude) return fail("Choose a Codex or Claude session.");
    std::error_code error;
    // Symbolic links are resolved first, so the extension and the name tested below are those of
    // the real file. A path that does not exist fails here.
    fs::path canonical = fs::canonical(path, error);
    if (error) return fail("The selected session file is unavailable.");
    bool regular = fs::is_regular_file(canonical, error);
    if (!regular || canonical.extension() != ".jsonl" || !utf8::is_valid(canonical.native())) {
        return fail("Choose a local CLI session JSONL file.");
    }
    std::optional<Uuid> expected;
    // A name that is not a UUID leaves this empty, and then the first Claude header decides.
    if (provider == Provider::Claude) expected = Uuid::parse(canonical.stem().native());
    // The file may have been swapped for a FIFO since it was checked.
    UniqueFd file(::open(canonical.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file) return fail("Could not open the selected session.");
    struct stat opened {};
    // Asks the open descriptor rather than the path, so the answer holds for the very file that is
    // read next.
    if (::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) {
        return fail("Choose a local CLI session JSONL file.");
    }
    auto session_id = TRY(parse_session_header(std::move(file), provider, expected));
    std::string title = provider == Provider::Codex ? "Codex" : "Claude";
    title += " \u00b7 " + session_id.text().substr(0, 8);
    // The link gets a fresh id on each import; add_link recognises a repeated import by its
    // session id instead.
    return SessionLink{Uuid::random_v4(), provider, std::move(title), SessionSource{session_id, canonical.native()}};
}

}  // namespace brivet::projects
