#include "chat_model_mappings/mapping_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/json.hpp"
#include "common/json_reader.hpp"
#include "common/json_writer.hpp"
#include "platform/breakable_mutex.hpp"
#include "platform/crypto.hpp"
#include "platform/files.hpp"

namespace brivet::chat_model_mappings {
namespace {

constexpr const char* read_failed = "Could not read saved model setup.";
constexpr const char* too_large = "Saved model setup is too large.";
constexpr const char* save_failed = "Could not save model setup.";

// `WRITER`: one lock for both files, held across each read-modify-write.
struct WriterToken {};
BreakableMutex<WriterToken>& writer() {
    static BreakableMutex<WriterToken> lock;
    return lock;
}

// ".tmp" and six random characters, created exclusively beside the target.
Result<std::pair<std::filesystem::path, UniqueFd>> create_temporary(const std::filesystem::path& dir) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string random = crypto::uuid_v4();
        random.erase(std::remove(random.begin(), random.end(), '-'), random.end());
        auto path = dir / (".tmp" + random.substr(0, 6));
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) return std::pair(path, UniqueFd(fd));
        if (errno != EEXIST && errno != EINTR) break;
    }
    return fail(save_failed);
}

}  // namespace

Result<Json> load(const std::filesystem::path& path) {
    int raw = -1;
    do {
        // Non-blocking: a FIFO at the name must not hold the caller in open().
        raw = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (raw < 0 && errno == EINTR);
    if (raw < 0) {
        if (errno == ENOENT) return Json::object();
        return fail(read_failed);
    }
    UniqueFd fd(raw);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return fail(read_failed);
    auto content = files::read_up_to(fd.get(), max_file_bytes + 1, 64 * 1024);
    if (!content) return fail(read_failed);
    if (content->size() > max_file_bytes) return fail(too_large);
    auto parsed = json::parse_strict(*content);
    if (!parsed || !parsed->is_object()) return fail("Invalid saved model setup.");
    return std::move(*parsed);
}

Result<void> save(const std::filesystem::path& path, const std::string& id, const Json& record) {
    auto lock = writer().lock();
    if (!lock) return fail(save_failed);
    auto mapping = TRY(load(path));
    (mapping)[id] = record;

    std::string encoded;
    try {
        encoded = json::write(mapping, {json::KeyOrder::Bytes, 2});
    } catch (const std::exception&) {
        return fail("Could not encode model setup.");
    }
    if (encoded.size() > max_file_bytes) return fail(too_large);
    if (!path.has_parent_path()) return fail("Invalid model storage.");

    auto temporary = TRY(create_temporary(path.parent_path()));
    auto& [temporary_path, fd] = temporary;
    bool written = files::write_all(fd.get(), encoded, temporary_path).has_value();
    fd.reset();
    // The rename alone makes the new file visible whole; no flush is asked for.
    if (!written || ::rename(temporary_path.c_str(), path.c_str()) != 0) {
        ::unlink(temporary_path.c_str());
        return fail(save_failed);
    }
    return {};
}

std::vector<std::string> models(const Result<std::filesystem::path>& path, const RouteCheck& route) {
    if (!path) return {};
    auto mapping = load(*path);
    if (!mapping || !mapping->is_object()) return {};
    std::vector<std::string> ids;
    for (const auto& [id, _] : mapping->items()) ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    std::vector<std::string> kept;
    for (const auto& id : ids) {
        if (route(*mapping, id)) kept.push_back(id);
    }
    return kept;
}

}  // namespace brivet::chat_model_mappings
