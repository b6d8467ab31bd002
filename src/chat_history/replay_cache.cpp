#include "chat_history/replay_cache.hpp"

#include <algorithm>

namespace brivet::chat_history {

std::optional<Journal> ReplayCache::take(const std::string& path, const FileIdentity& identity) {
    auto it = entries_.find(path);
    if (it == entries_.end()) return std::nullopt;
    bytes_ -= it->second.identity.size;
    std::optional<Journal> journal;
    if (it->second.identity == identity) journal = std::move(it->second.journal);
    entries_.erase(it);
    return journal;
}

const Journal* ReplayCache::peek(const std::string& path, const FileIdentity& identity) const {
    auto it = entries_.find(path);
    if (it == entries_.end() || !(it->second.identity == identity)) return nullptr;
    return &it->second.journal;
}

void ReplayCache::store(const std::string& path, const FileIdentity& identity, Journal journal) {
    forget(path);
    if (identity.size > byte_budget_) return;
    evict_until_fits(identity.size);
    entries_.emplace(path, Entry{identity, std::move(journal), ++clock_});
    bytes_ += identity.size;
}

void ReplayCache::forget(const std::string& path) {
    auto it = entries_.find(path);
    if (it == entries_.end()) return;
    bytes_ -= it->second.identity.size;
    entries_.erase(it);
}

void ReplayCache::evict_until_fits(std::uint64_t incoming_bytes) {
    while (!entries_.empty() && (bytes_ + incoming_bytes > byte_budget_ || entries_.size() >= max_entries_)) {
        auto oldest = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
            return a.second.last_use < b.second.last_use;
        });
        bytes_ -= oldest->second.identity.size;
        entries_.erase(oldest);
    }
}

const PreviewEntry* PreviewCache::find(const std::string& path, const FileIdentity& identity) const {
    auto it = entries_.find(path);
    if (it == entries_.end() || !(it->second.first == identity)) return nullptr;
    return &it->second.second;
}

void PreviewCache::store(const std::string& path, const FileIdentity& identity, PreviewEntry entry) {
    if (entries_.size() >= max_entries && !entries_.contains(path)) entries_.clear();
    entries_.insert_or_assign(path, std::make_pair(identity, std::move(entry)));
}

}  // namespace brivet::chat_history
