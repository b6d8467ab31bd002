#pragma once

// A multimap from 64-bit hashes of ids to small numbers, in one flat array.
// A parsed journal keeps one entry per event and one per message; a map of
// nodes with the ids in them takes several times the memory, and on a cold
// journal every fresh page of memory costs more than the parsing itself.
//
// Equal hashes are all kept: the index only narrows the search, and the
// caller tells the ids apart by reading what the numbers point at.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace brivet::chat_history {

class HashIndex {
public:
    static std::uint64_t hash(std::string_view id) { return std::hash<std::string_view>{}(id); }

    void reserve(std::size_t count) {
        if (count * 2 > slots_.size()) rehash(capacity_for(count));
    }

    void insert(std::uint64_t hash, std::uint32_t value) {
        if ((size_ + 1) * 2 > slots_.size()) rehash(capacity_for(size_ + 1));
        place(Slot{hash, value});
        ++size_;
    }

    // A value under `hash` that `matches` accepts (Result<bool>), or nothing;
    // a failure of `matches` ends the search.
    template <class Matches>
    Result<std::optional<std::uint32_t>> find_if(std::uint64_t hash, Matches&& matches) const {
        using Found = std::optional<std::uint32_t>;
        if (slots_.empty()) return Found();
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = hash & mask; slots_[at].value != empty; at = (at + 1) & mask) {
            if (slots_[at].hash != hash) continue;
            if (TRY(matches(slots_[at].value))) return Found(slots_[at].value);
        }
        return Found();
    }

    std::size_t size() const { return size_; }

private:
    static constexpr std::uint32_t empty = UINT32_MAX;

    struct Slot {
        std::uint64_t hash = 0;
        std::uint32_t value = empty;
    };

    static std::size_t capacity_for(std::size_t count) {
        std::size_t capacity = 16;
        while (capacity < count * 2) capacity *= 2;
        return capacity;
    }

    void place(Slot slot) {
        const std::size_t mask = slots_.size() - 1;
        std::size_t at = slot.hash & mask;
        while (slots_[at].value != empty) at = (at + 1) & mask;
        slots_[at] = slot;
    }

    void rehash(std::size_t capacity) {
        std::vector<Slot> old(capacity);
        old.swap(slots_);
        for (const Slot& slot : old) {
            if (slot.value != empty) place(slot);
        }
    }

    std::vector<Slot> slots_;
    std::size_t size_ = 0;
};

}  // namespace brivet::chat_history
