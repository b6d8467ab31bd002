#include "brivet_usage/rules/value.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "common/utf8.hpp"

namespace brivet::brivet_usage::rules {

Value Value::string(std::string text) {
    return Value(Storage(std::in_place_type<StringRef>, std::make_shared<std::string>(std::move(text))));
}

Value Value::array(Array items) {
    return Value(Storage(std::in_place_type<ArrayRef>, std::make_shared<Array>(std::move(items))));
}

Value Value::map(Map entries) {
    return Value(Storage(std::in_place_type<MapRef>, std::make_shared<Map>(std::move(entries))));
}

Value Value::function(FnPtr pointer) {
    return Value(Storage(std::in_place_type<FnRef>, std::make_shared<const FnPtr>(std::move(pointer))));
}

namespace {

template <class T>
T& unshared(std::shared_ptr<T>& ref) {
    if (ref.use_count() > 1) ref = std::make_shared<T>(*ref);
    return *ref;
}

}  // namespace

std::string& Value::string_mut() { return unshared(std::get<StringRef>(data_)); }
Array& Value::array_mut() { return unshared(std::get<ArrayRef>(data_)); }
Map& Value::map_mut() { return unshared(std::get<MapRef>(data_)); }

bool Value::is_shared() const {
    switch (type()) {
        case Type::String: return std::get<StringRef>(data_).use_count() > 1;
        case Type::Array: return std::get<ArrayRef>(data_).use_count() > 1;
        case Type::Map: return std::get<MapRef>(data_).use_count() > 1;
        default: return false;
    }
}

std::size_t Value::size() const {
    switch (type()) {
        case Type::String: return as_string().size();
        case Type::Array: return as_array().size();
        case Type::Map: return as_map().size();
        default: return 0;
    }
}

std::vector<Map::Entry>::const_iterator Map::lower_bound(std::string_view key) const {
    return std::lower_bound(entries_.begin(), entries_.end(), key,
                            [](const Entry& entry, std::string_view wanted) { return entry.first < wanted; });
}

const Value* Map::find(std::string_view key) const {
    auto it = lower_bound(key);
    return it != entries_.end() && it->first == key ? &it->second : nullptr;
}

Value* Map::find(std::string_view key) { return const_cast<Value*>(static_cast<const Map*>(this)->find(key)); }

Value& Map::get_or_insert(std::string_view key) {
    auto it = lower_bound(key);
    auto position = entries_.begin() + (it - entries_.cbegin());
    if (position != entries_.end() && position->first == key) return position->second;
    return entries_.insert(position, Entry{std::string(key), Value()})->second;
}

bool Map::assign(std::vector<Entry> entries) {
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.first < b.first; });
    for (std::size_t i = 1; i < entries.size(); ++i) {
        if (entries[i - 1].first == entries[i].first) return false;
    }
    entries_ = std::move(entries);
    return true;
}

Value Map::remove(std::string_view key) {
    auto it = lower_bound(key);
    if (it == entries_.end() || it->first != key) return Value();
    auto position = entries_.begin() + (it - entries_.cbegin());
    Value removed = std::move(position->second);
    entries_.erase(position);
    return removed;
}

std::string_view type_name(Type type) {
    switch (type) {
        case Type::Unit: return "()";
        case Type::Bool: return "bool";
        case Type::Int: return "i64";
        case Type::Float: return "f64";
        case Type::Char: return "char";
        case Type::String: return "string";
        case Type::Array: return "array";
        case Type::Map: return "map";
        case Type::FnPtr: return "Fn";
        case Type::Range: return "range";
    }
    return "?";
}

std::string_view type_name(const Value& value) {
    if (value.is(Type::Range) && value.as_range().inclusive) return "range=";
    return type_name(value.type());
}

char32_t next_character(std::string_view text, std::size_t& offset) {
    auto lead = static_cast<unsigned char>(text[offset++]);
    if (lead < 0x80) return lead;
    std::size_t extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
    char32_t code = lead & (0x3F >> extra);
    for (std::size_t i = 0; i < extra && offset < text.size(); ++i) {
        code = (code << 6) | (static_cast<unsigned char>(text[offset++]) & 0x3F);
    }
    return code;
}

std::size_t character_count(std::string_view text) {
    std::size_t count = 0;
    for (char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    }
    return count;
}

std::string float_text(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[64];
    double magnitude = std::fabs(value);
    bool plain = magnitude == 0 || (magnitude >= 1e-5 && magnitude < 1e15);
    auto [end, error] = plain ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed)
                              : std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string text(buffer, end);
    if (plain) {
        if (text.find('.') == std::string::npos) text += ".0";
        return text;
    }
    // "1.5e+20" is written "1.5e20", as the language prints it.
    if (auto plus = text.find("e+"); plus != std::string::npos) text.erase(plus + 1, 1);
    return text;
}

namespace {

void append_escaped(std::string& out, std::string_view text, char quote) {
    for (char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c == quote) {
                    out += '\\';
                    out += c;
                } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                    static constexpr char hex[] = "0123456789abcdef";
                    out += "\\u{";
                    if (static_cast<unsigned char>(c) >= 0x10) out += hex[static_cast<unsigned char>(c) >> 4];
                    out += hex[static_cast<unsigned char>(c) & 0xF];
                    out += '}';
                } else {
                    out += c;
                }
        }
    }
}

void append_text(std::string& out, const Value& value, bool debug);

void append_collection(std::string& out, const Value& value) {
    if (value.is(Type::Array)) {
        out += '[';
        bool first = true;
        for (const auto& item : value.as_array()) {
            if (!first) out += ", ";
            first = false;
            append_text(out, item, true);
        }
        out += ']';
        return;
    }
    out += "#{";
    bool first = true;
    for (const auto& [key, item] : value.as_map()) {
        if (!first) out += ", ";
        first = false;
        out += '"';
        append_escaped(out, key, '"');
        out += "\": ";
        append_text(out, item, true);
    }
    out += '}';
}

void append_text(std::string& out, const Value& value, bool debug) {
    switch (value.type()) {
        case Type::Unit:
            if (debug) out += "()";
            return;
        case Type::Bool: out += value.as_bool() ? "true" : "false"; return;
        case Type::Int: out += std::to_string(value.as_int()); return;
        case Type::Float: out += float_text(value.as_float()); return;
        case Type::Char:
            if (debug) {
                std::string one;
                utf8::append(one, value.as_char());
                out += '\'';
                append_escaped(out, one, '\'');
                out += '\'';
            } else {
                utf8::append(out, value.as_char());
            }
            return;
        case Type::String:
            if (debug) {
                out += '"';
                append_escaped(out, value.as_string(), '"');
                out += '"';
            } else {
                out += value.as_string();
            }
            return;
        case Type::Array:
        case Type::Map: append_collection(out, value); return;
        case Type::FnPtr: {
            const auto& pointer = value.as_fn();
            out += "Fn(";
            out += pointer.name;
            out += ')';
            return;
        }
        case Type::Range: {
            const auto& range = value.as_range();
            out += std::to_string(range.start);
            out += range.inclusive ? "..=" : "..";
            out += std::to_string(range.end);
            return;
        }
    }
}

}  // namespace

std::string display_text(const Value& value) {
    if (value.is(Type::String)) return value.as_string();
    std::string out;
    append_text(out, value, false);
    return out;
}

std::string debug_text(const Value& value) {
    std::string out;
    append_text(out, value, true);
    return out;
}

bool values_equal(const Value& left, const Value& right, std::size_t& visited) {
    ++visited;
    if (left.is_number() && right.is_number()) {
        if (left.is(Type::Int) && right.is(Type::Int)) return left.as_int() == right.as_int();
        return left.as_number() == right.as_number();
    }
    if (left.type() != right.type()) return false;
    switch (left.type()) {
        case Type::Unit: return true;
        case Type::Bool: return left.as_bool() == right.as_bool();
        case Type::Char: return left.as_char() == right.as_char();
        case Type::String:
            // Long strings cost in proportion to their length.
            visited += left.as_string().size() / bytes_per_visit;
            return left.as_string() == right.as_string();
        case Type::Range: return left.as_range() == right.as_range();
        case Type::Array: {
            const auto& a = left.as_array();
            const auto& b = right.as_array();
            if (&a == &b) return true;
            if (a.size() != b.size()) return false;
            for (std::size_t i = 0; i < a.size(); ++i) {
                if (!values_equal(a[i], b[i], visited)) return false;
            }
            return true;
        }
        case Type::Map: {
            const auto& a = left.as_map();
            const auto& b = right.as_map();
            if (&a == &b) return true;
            if (a.size() != b.size()) return false;
            for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
                if (i->first != j->first || !values_equal(i->second, j->second, visited)) return false;
            }
            return true;
        }
        case Type::FnPtr: {
            const auto& a = left.as_fn();
            const auto& b = right.as_fn();
            if (a.name != b.name || a.closure != b.closure || a.captured != b.captured ||
                a.curried.size() != b.curried.size()) {
                return false;
            }
            for (std::size_t i = 0; i < a.curried.size(); ++i) {
                if (!values_equal(a.curried[i], b.curried[i], visited)) return false;
            }
            return true;
        }
        default: return false;
    }
}

}  // namespace brivet::brivet_usage::rules
