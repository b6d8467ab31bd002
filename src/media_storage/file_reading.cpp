#include "media_storage/file_reading.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace brivet::media_storage {

std::optional<std::string> read_up_to(int fd, std::size_t limit, std::size_t expected_size) {
    std::string content;
    // The size the file reported is only a hint: it may change while we read.
    content.resize(std::min(limit, expected_size + 1));
    std::size_t filled = 0;
    while (filled < limit) {
        if (filled == content.size()) content.resize(std::min(limit, content.size() * 2 + 4096));
        ssize_t got = ::read(fd, content.data() + filled, content.size() - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    content.resize(filled);
    return content;
}

}  // namespace brivet::media_storage
