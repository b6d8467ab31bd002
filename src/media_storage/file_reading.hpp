#pragma once

// Reading a file the store or the preview has opened, bounded before any
// allocation grows past the limit.

#include <cstddef>
#include <optional>
#include <string>

namespace brivet::media_storage {

// At most `limit` bytes from the descriptor's current position to its end,
// retrying short reads and EINTR; nothing on a read error. Reading stops at
// the limit, so a caller that must notice a longer file asks for one more byte.
std::optional<std::string> read_up_to(int fd, std::size_t limit, std::size_t expected_size);

}  // namespace brivet::media_storage
