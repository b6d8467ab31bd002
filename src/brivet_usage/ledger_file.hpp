#pragma once

// Where usage ledgers live and how one is read and written whole. Every
// ledger file has its own lock, held for the whole read-modify-write of any
// operation on it.
//
// Lock order: a ledger's lock first, then the Brivet repository lock
// (admission reads the committed policy while holding the ledger's lock).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "brivet_usage/ledger.hpp"
#include "brivet_usage/records.hpp"
#include "common/result.hpp"
#include "platform/breakable_mutex.hpp"

namespace brivet::brivet_usage {

// The current time in whole Unix seconds; "System clock is unavailable."
// for a clock set before 1970.
Result<std::uint64_t> now();

namespace ledger_file {

inline constexpr std::size_t max_file_bytes = 64 * 1024 * 1024;

// "brivet-usage" in the application's data directory; "Local app data is unavailable."
Result<std::filesystem::path> root();

// The bytes a ledger's name is the hash of: "[", the scope as compact JSON
// {"workspaceId","userId","apiOrigin"}, ",", the Brivet id as a JSON string,
// "]". Strings escape the quotation mark, the backslash and the characters
// below U+0020 (\b \t \n \f \r by name, others as \u00xx); everything else
// stays as its UTF-8 bytes.
std::string name_bytes(const ChatScope& scope, std::string_view brivet_id);

// root / <sha256 of name_bytes>.json; "Invalid usage owner." for an empty or
// over-long Brivet id (512 bytes) or scope value (2,048 bytes).
Result<std::filesystem::path> path(const std::filesystem::path& root, const ChatScope& scope,
                                   std::string_view brivet_id);

// The ledger; the empty ledger when there is no file (nothing is created).
// "Could not read local usage ledger.", "Usage ledger is too large.", or,
// for a file that is not a ledger, "Usage ledger is damaged. Requests are
// blocked; existing data was preserved.". The file is never changed.
Result<Ledger> read(const std::filesystem::path& ledger);

// The whole ledger through a temporary file beside it, flushed, then renamed
// over it. The old ledger stays intact on every failure.
Result<void> write(const std::filesystem::path& ledger, const Ledger& value);

struct LedgerLockState {};
using OwnerLock = BreakableMutex<LedgerLockState>;

// The lock of one ledger file, created on first use and kept while the
// program runs. "Usage state is unavailable." when the map of locks itself
// is broken.
Result<std::shared_ptr<OwnerLock>> owner_lock(const std::filesystem::path& ledger);

}  // namespace ledger_file
}  // namespace brivet::brivet_usage
