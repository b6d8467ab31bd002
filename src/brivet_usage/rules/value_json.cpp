#include "brivet_usage/rules/value_json.hpp"

#include <limits>

#include "common/json.hpp"
#include "common/utf8.hpp"

namespace brivet::brivet_usage::rules {
namespace {

// Strictly read JSON stops at 512 levels; this only guards the recursion.
constexpr std::size_t max_depth = 1000;

std::optional<Value> convert(const Json& json, std::size_t depth) {
    if (depth > max_depth) return std::nullopt;
    switch (json.type()) {
        case Json::value_t::null: return Value();
        case Json::value_t::boolean: return Value::boolean(json.get<bool>());
        case Json::value_t::number_integer: return Value::integer(json.get<std::int64_t>());
        case Json::value_t::number_unsigned: {
            auto number = json.get<std::uint64_t>();
            if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return Value::integer(static_cast<std::int64_t>(number));
            }
            return Value::floating(static_cast<double>(number));
        }
        case Json::value_t::number_float: return Value::floating(json.get<double>());
        case Json::value_t::string: {
            const auto& text = json.get_ref<const std::string&>();
            if (!utf8::is_valid(text)) return std::nullopt;
            return Value::string(text);
        }
        case Json::value_t::array: {
            Array items;
            items.reserve(json.size());
            for (const auto& item : json) {
                auto value = convert(item, depth + 1);
                if (!value) return std::nullopt;
                items.push_back(std::move(*value));
            }
            return Value::array(std::move(items));
        }
        case Json::value_t::object: {
            std::vector<Map::Entry> entries;
            entries.reserve(json.size());
            for (const auto& [key, item] : json.items()) {
                if (!utf8::is_valid(key)) return std::nullopt;
                auto value = convert(item, depth + 1);
                if (!value) return std::nullopt;
                entries.emplace_back(key, std::move(*value));
            }
            Map map;
            if (!map.assign(std::move(entries))) return std::nullopt;
            return Value::map(std::move(map));
        }
        default: return std::nullopt;
    }
}

}  // namespace

std::optional<Value> value_from_json(const Json& json) { return convert(json, 0); }

}  // namespace brivet::brivet_usage::rules
