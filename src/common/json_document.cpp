#include "common/json_document.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/json_scanner.hpp"

namespace brivet::json {
namespace {

// As deep as the general reader goes.
constexpr std::size_t max_depth = 512;

// Up to this many members, a new key is compared with each one before it;
// larger objects keep a set of their keys.
constexpr std::size_t linear_key_check = 16;

class DocumentReader {
public:
    explicit DocumentReader(std::string_view text) : scan_(text) {}

    bool document(Json& out) { return value(out, 0) && scan_.at_end(); }

private:
    bool value(Json& out, std::size_t depth) {
        switch (scan_.peek()) {
            case '"': out = Json::string_t(); return scan_.string(out.get_ref<Json::string_t&>());
            case '{': return object(out, depth + 1);
            case '[': return array(out, depth + 1);
            case 't':
            case 'f': {
                bool flag = false;
                if (!scan_.boolean(flag)) return false;
                out = flag;
                return true;
            }
            case 'n': out = nullptr; return scan_.null();
            default: return number(out);
        }
    }

    bool object(Json& out, std::size_t depth) {
        if (depth > max_depth) return false;
        // Gathered with keys that can move: the object's own members have
        // const keys, so its vector would copy every value (a whole large
        // text) each time it grows.
        std::vector<std::pair<std::string, Json>> read;
        std::unordered_set<std::string> keys;
        bool valid = scan_.object([&](std::string_view key) {
            if (read.size() < linear_key_check) {
                for (const auto& member : read) {
                    if (member.first == key) return false;
                }
            } else {
                if (keys.empty()) {
                    for (const auto& member : read) keys.insert(member.first);
                }
                if (!keys.insert(std::string(key)).second) return false;
            }
            read.emplace_back(std::string(key), Json());
            return value(read.back().second, depth);
        });
        if (!valid) return false;
        out = Json::object();
        auto& members = static_cast<Json::object_t::Container&>(out.get_ref<Json::object_t&>());
        members.reserve(read.size());
        for (auto& [key, member] : read) members.emplace_back(std::move(key), std::move(member));
        return true;
    }

    bool array(Json& out, std::size_t depth) {
        if (depth > max_depth) return false;
        out = Json::array();
        auto& items = out.get_ref<Json::array_t&>();
        return scan_.array([&] {
            items.emplace_back();
            return value(items.back(), depth);
        });
    }

    // Like the general reader: an integer is kept whole, unsigned when it is
    // not negative, and read as a double when it does not fit 64 bits. What
    // the double conversion calls out of range (an overflow, which the
    // general reader refuses, or an underflow, which it reads as it can) is
    // left to it.
    bool number(Json& out) {
        std::string_view token;
        bool integral = false;
        if (!scan_.number(token, integral)) return false;
        const char* first = token.data();
        const char* last = first + token.size();
        auto converts = [&](auto& number) {
            auto [end, error] = std::from_chars(first, last, number);
            return error == std::errc() && end == last;
        };
        if (integral && token.front() == '-') {
            std::int64_t number = 0;
            if (converts(number)) {
                out = number;
                return true;
            }
        } else if (integral) {
            std::uint64_t number = 0;
            if (converts(number)) {
                out = number;
                return true;
            }
        }
        double number = 0;
        if (!converts(number) || !std::isfinite(number)) return false;
        out = number;
        return true;
    }

    Scanner scan_;
};

}  // namespace

std::optional<Json> read_document(std::string_view text) {
    Json out;
    if (!DocumentReader(text).document(out)) return std::nullopt;
    return out;
}

}  // namespace brivet::json
