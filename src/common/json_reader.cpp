#include "common/json_reader.hpp"

#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/json.hpp"
#include "common/json_document.hpp"
#include "common/result.hpp"

namespace brivet::json {
namespace {

constexpr std::size_t max_depth = 512;

// Builds the document itself so duplicate keys can be caught while parsing:
// once inside a Json object a duplicate has already overwritten its twin.
class StrictBuilder final : public nlohmann::json_sax<Json> {
public:
    explicit StrictBuilder(Json& root) : root_(root) {}

    bool null() override { return put(Json(nullptr)); }
    bool boolean(bool value) override { return put(Json(value)); }
    bool number_integer(number_integer_t value) override { return put(Json(value)); }
    bool number_unsigned(number_unsigned_t value) override { return put(Json(value)); }
    bool number_float(number_float_t value, const string_t&) override { return put(Json(value)); }
    bool string(string_t& value) override { return put(Json(std::move(value))); }
    bool binary(binary_t&) override { return fail_with("binary values are not JSON"); }

    bool start_object(std::size_t) override {
        if (!open(Json::object())) return false;
        keys_.emplace_back();
        return true;
    }
    bool key(string_t& key) override {
        if (!keys_.back().insert(key).second) return fail_with("duplicate field `" + key + "`");
        pending_key_ = std::move(key);
        return true;
    }
    bool end_object() override {
        keys_.pop_back();
        stack_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_array() override {
        stack_.pop_back();
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override;

    const std::optional<Fault>& fault() const { return fault_; }

private:
    bool fail_with(Fault fault) {
        if (!fault_) fault_ = std::move(fault);
        return false;
    }

    bool put(Json value) {
        if (stack_.empty()) {
            root_ = std::move(value);
            return true;
        }
        Json& parent = *stack_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
        } else {
            parent.emplace(std::move(pending_key_), std::move(value));
        }
        return true;
    }

    bool open(Json container) {
        if (stack_.size() >= max_depth) return fail_with("nesting is deeper than 512 levels");
        if (stack_.empty()) {
            root_ = std::move(container);
            stack_.push_back(&root_);
            return true;
        }
        Json& parent = *stack_.back();
        Json* child;
        if (parent.is_array()) {
            parent.push_back(std::move(container));
            child = &parent.back();
        } else {
            auto [it, inserted] = parent.emplace(std::move(pending_key_), std::move(container));
            child = &it.value();
        }
        stack_.push_back(child);
        return true;
    }

    Json& root_;
    std::vector<Json*> stack_;
    std::vector<std::unordered_set<std::string>> keys_;
    std::string pending_key_;
    std::optional<Fault> fault_;
};

// nlohmann's reader takes a NUL byte for the end of the text, so a complete
// value followed by a NUL and anything at all would read as that value alone.
std::optional<Fault> stray_nul(std::string_view text) {
    auto at = text.find('\0');
    if (at == std::string_view::npos) return std::nullopt;
    return "syntax error at byte " + std::to_string(at + 1) + " - a NUL byte is not JSON; expected end of input";
}

std::string reader_fault(const nlohmann::detail::exception& error) {
    std::string text = error.what();
    // nlohmann prefixes "[json.exception.parse_error.101] "; the rest is the reason.
    if (auto end = text.find("] "); text.starts_with("[json.exception") && end != std::string::npos) {
        text.erase(0, end + 2);
    }
    return text;
}

// nlohmann's own document builder, stopped at the strict reader's depth.
class BoundedBuilder {
public:
    explicit BoundedBuilder(Json& root) : builder_(root, false) {}

    bool null() { return builder_.null(); }
    bool boolean(bool value) { return builder_.boolean(value); }
    bool number_integer(Json::number_integer_t value) { return builder_.number_integer(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return builder_.number_unsigned(value); }
    bool number_float(Json::number_float_t value, const Json::string_t& text) {
        return builder_.number_float(value, text);
    }
    bool string(Json::string_t& value) { return builder_.string(value); }
    bool binary(Json::binary_t&) { return fail_with("binary values are not JSON"); }
    bool key(Json::string_t& key) { return builder_.key(key); }
    bool start_object(std::size_t size) { return deeper() && builder_.start_object(size); }
    bool end_object() {
        --depth_;
        return builder_.end_object();
    }
    bool start_array(std::size_t size) { return deeper() && builder_.start_array(size); }
    bool end_array() {
        --depth_;
        return builder_.end_array();
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
        return fail_with(reader_fault(error));
    }

    const std::optional<Fault>& fault() const { return fault_; }

private:
    bool deeper() {
        if (++depth_ > max_depth) return fail_with("nesting is deeper than 512 levels");
        return true;
    }
    bool fail_with(Fault fault) {
        if (!fault_) fault_ = std::move(fault);
        return false;
    }

    nlohmann::detail::json_sax_dom_parser<Json> builder_;
    std::size_t depth_ = 0;
    std::optional<Fault> fault_;
};

bool StrictBuilder::parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    return fail_with(reader_fault(error));
}

std::string quoted_list(std::initializer_list<std::string_view> keys) {
    std::string out;
    for (auto key : keys) {
        if (!out.empty()) out += ", ";
        out += "`";
        out += key;
        out += "`";
    }
    return out;
}

}  // namespace

Read<Json> parse_strict(std::string_view text) {
    if (auto document = read_document(text)) return std::move(*document);
    return read_document_explained(text);
}

namespace {

// The whole text through nlohmann's reader into `Builder`, which builds the document.
template <class Builder>
Read<Json> read_with(std::string_view text) {
    Json root;
    Builder builder(root);
    bool ok = false;
    try {
        ok = Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json, true);
    } catch (const std::exception& error) {
        return std::unexpected(Fault(error.what()));
    }
    if (!ok) return std::unexpected(builder.fault().value_or(Fault("invalid JSON")));
    if (auto fault = stray_nul(text)) return std::unexpected(std::move(*fault));
    return root;
}

}  // namespace

Read<Json> read_document_explained(std::string_view text) { return read_with<StrictBuilder>(text); }

Read<Json> parse_permissive(std::string_view text) { return read_with<BoundedBuilder>(text); }

std::string describe(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
        case Json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
        case Json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
        case Json::value_t::number_float: return "floating point `" + value.dump() + "`";
        case Json::value_t::string: return "string " + value.dump();
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        default: return "value";
    }
}

Fault invalid_type(const Json& value, std::string_view expected) {
    return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

Read<std::string> read_string(const Json& value) {
    if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
    return value.get<std::string>();
}

Read<bool> read_bool(const Json& value) {
    if (!value.is_boolean()) return std::unexpected(invalid_type(value, "a boolean"));
    return value.get<bool>();
}

Read<std::uint64_t> read_u64(const Json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer()) {
        auto signed_value = value.get<std::int64_t>();
        if (signed_value >= 0) return static_cast<std::uint64_t>(signed_value);
        return std::unexpected("invalid value: " + describe(value) + ", expected u64");
    }
    return std::unexpected(invalid_type(value, "u64"));
}

Read<std::int64_t> read_i64(const Json& value) {
    if (value.is_number_unsigned()) {
        auto unsigned_value = value.get<std::uint64_t>();
        if (unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::unexpected("invalid value: " + describe(value) + ", expected i64");
        }
        return static_cast<std::int64_t>(unsigned_value);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    return std::unexpected(invalid_type(value, "i64"));
}

Read<double> read_number(const Json& value) {
    if (!value.is_number()) return std::unexpected(invalid_type(value, "f64"));
    return value.get<double>();
}

Read<StrictObject> StrictObject::open(const Json& value, std::string_view what,
                                      std::initializer_list<std::string_view> allowed) {
    if (!value.is_object()) return std::unexpected(invalid_type(value, "struct " + std::string(what)));
    for (const auto& [key, _] : value.items()) {
        bool known = false;
        for (auto candidate : allowed) known = known || candidate == key;
        if (!known) {
            std::string fault = "unknown field `" + key + "`, ";
            if (allowed.size() == 0) {
                fault += "there are no fields";
            } else if (allowed.size() == 1) {
                fault += "expected " + quoted_list(allowed);
            } else {
                fault += "expected one of " + quoted_list(allowed);
            }
            return std::unexpected(fault);
        }
    }
    return StrictObject(&value);
}

Read<const Json*> StrictObject::required(std::string_view key) const {
    auto it = value_->find(key);
    if (it == value_->end() || it->is_null()) return std::unexpected("missing field `" + std::string(key) + "`");
    return &*it;
}

const Json* StrictObject::optional(std::string_view key) const {
    auto it = value_->find(key);
    if (it == value_->end() || it->is_null()) return nullptr;
    return &*it;
}

Read<std::string> StrictObject::string(std::string_view key) const {
    auto value = TRY(required(key));
    return read_string(*value);
}

Read<std::optional<std::string>> StrictObject::optional_string(std::string_view key) const {
    const Json* value = optional(key);
    if (!value) return std::optional<std::string>();
    auto text = TRY(read_string(*value));
    return std::optional<std::string>(std::move(text));
}

Read<bool> StrictObject::boolean(std::string_view key) const {
    auto value = TRY(required(key));
    return read_bool(*value);
}

Read<std::uint64_t> StrictObject::u64(std::string_view key) const {
    auto value = TRY(required(key));
    return read_u64(*value);
}

Read<std::optional<std::uint64_t>> StrictObject::optional_u64(std::string_view key) const {
    const Json* value = optional(key);
    if (!value) return std::optional<std::uint64_t>();
    auto number = TRY(read_u64(*value));
    return std::optional<std::uint64_t>(number);
}

Read<std::int64_t> StrictObject::i64(std::string_view key) const {
    auto value = TRY(required(key));
    return read_i64(*value);
}

}  // namespace brivet::json
