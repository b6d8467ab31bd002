#pragma once

// Parsed journals kept between calls, so an append or a read does not parse
// and replay the whole file again. An entry is only used while the file still
// has the identity it had when the entry was made (device, inode, size,
// modification time); any other change to the file means a full read.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "chat_history/journal_files.hpp"
#include "chat_history/journal_format.hpp"
#include "chat_history/records.hpp"

namespace brivet::chat_history {

class ReplayCache {
public:
    ReplayCache() = default;
    // Bounded by the journals' file sizes, a proxy for the memory they take.
    ReplayCache(std::uint64_t byte_budget, std::size_t max_entries)
        : byte_budget_(byte_budget), max_entries_(max_entries) {}

    // Moves the journal out when the file still matches; a stale entry is dropped.
    std::optional<Journal> take(const std::string& path, const FileIdentity& identity);
    // Looks without taking.
    const Journal* peek(const std::string& path, const FileIdentity& identity) const;
    void store(const std::string& path, const FileIdentity& identity, Journal journal);
    void forget(const std::string& path);

private:
    struct Entry {
        FileIdentity identity;
        Journal journal;
        std::uint64_t last_use = 0;
    };
    void evict_until_fits(std::uint64_t incoming_bytes);

    std::uint64_t byte_budget_ = 64u << 20;
    std::size_t max_entries_ = 64;
    std::uint64_t bytes_ = 0;
    std::uint64_t clock_ = 0;
    std::unordered_map<std::string, Entry> entries_;
};

// What a journal contributes to the conversation list: its conversation id and
// preview, or nothing when the conversation has no visible message.
using PreviewEntry = std::optional<std::pair<std::string, ConversationPreview>>;

class PreviewCache {
public:
    const PreviewEntry* find(const std::string& path, const FileIdentity& identity) const;
    void store(const std::string& path, const FileIdentity& identity, PreviewEntry entry);

private:
    static constexpr std::size_t max_entries = 4096;
    std::unordered_map<std::string, std::pair<FileIdentity, PreviewEntry>> entries_;
};

}  // namespace brivet::chat_history
