/*
 * Derives names, texts and verdicts from values passed in, with no state between calls. Directory
 * and file names both rest on hash, while validate decides whether a configuration is acceptable
 * and hands back the id that filename turns into a name. The size check and pretty_text write keys
 * in byte order, so the order in which keys arrived changes neither.
 */
#include "brivet_versions/records.hpp"

#include <array>
#include <cstring>

#include "common/json.hpp"
#include "common/json_writer.hpp"
#include "common/utf8.hpp"
#include "common/workspace_scope.hpp"
#include "platform/crypto.hpp"

namespace brivet::brivet_versions {
namespace {

// The limits are inclusive. The first three count bytes, the last counts characters.
constexpr std::size_t max_scope_value_bytes = 8192;
constexpr std::size_t max_id_bytes = 256;
constexpr std::size_t max_compact_bytes = 1'000'000;
constexpr std::size_t max_message_characters = 160;

}  // namespace

json::Read<Scope> read_scope(const Json& value) {
    // Members are checked in the order they come, so the first fault named is
    // the one a reader of the object meets.
    return read_workspace_scope(value, "Scope", OtherKeys::Ignored);
}

Result<std::string> scope_hash(const Scope& scope) {
    for (const std::string* value : {&scope.api_origin, &scope.workspace_id, &scope.user_id}) {
        if (value->empty() || value->size() > max_scope_value_bytes) return fail("Invalid workspace identity.");
    }
    // Quoting keeps the parts apart: "ab" and "c" hash differently from "a" and "bc". A change to
    // the order or spacing here would give existing scopes new directory names.
    std::string array = "[" + json::quote(scope.api_origin) + "," + json::quote(scope.workspace_id) + "," +
                        json::quote(scope.user_id) + "]";
    return hash(array);
}

std::string hash(std::string_view bytes) { return crypto::sha256_hex(bytes); }

// The result is 69 characters whatever the id holds, so slashes or a 256-byte id cause no trouble
// in a path.
std::string filename(std::string_view id) { return hash(id) + ".json"; }

Result<std::string> validate(const Json& configuration) {
    auto id = configuration.is_object() ? configuration.find("id") : configuration.end();
    if (!configuration.is_object() || id == configuration.end() || !id->is_string()) return fail("Invalid Brivet ID.");
    const auto& id_text = id->get_ref<const std::string&>();
    if (id_text.empty() || id_text.size() > max_id_bytes) return fail("Invalid Brivet ID.");

    auto kind = configuration.find("kind");
    auto prompt = configuration.find("systemPrompt");
    // A kind that is not a string compares unequal to the literal, so it needs no type check of
    // its own, unlike the prompt.
    if (kind == configuration.end() || *kind != "brivet" || prompt == configuration.end() || !prompt->is_string()) {
        return fail("Invalid Brivet configuration.");
    }
    // Measured without indentation, so the committed file, indented by two, can exceed this limit.
    if (json::write(configuration, {json::KeyOrder::Bytes, 0}).size() > max_compact_bytes) {
        return fail("Brivet configuration is too large.");
    }
    return id_text;
}

bool same_value(const Json& a, const Json& b) {
    if (a.is_object() && b.is_object()) {
        if (a.size() != b.size()) return false;
        // Sizes are equal and keys within an object are unique, so finding each key of a in b is
        // enough; no second pass is needed.
        for (auto it = a.begin(); it != a.end(); ++it) {
            auto other = b.find(it.key());
            if (other == b.end() || !same_value(it.value(), *other)) return false;
        }
        return true;
    }
    if (a.is_array() && b.is_array()) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!same_value(a[i], b[i])) return false;
        }
        return true;
    }
    // Reached with an object against an array, or a container against a scalar; even {} and []
    // differ.
    if (a.is_structured() || b.is_structured()) return false;
    // Scalars: nlohmann compares numbers across integer and floating forms.
    return a == b;
}

std::string pretty_text(const Json& configuration) { return json::write(configuration, {json::KeyOrder::Bytes, 2}); }

std::string commit_message(std::string_view text) {
    if (text.empty()) return "Update Brivet";
    std::size_t end = 0;
    // Advances by whole UTF-8 sequences so the cut never splits a character: 200 two-byte
    // characters stop at byte 320. A sequence length of 0 still moves one byte, which keeps the
    // loop going forward.
    for (std::size_t characters = 0; end < text.size() && characters < max_message_characters; ++characters) {
        std::size_t length = utf8::sequence_length(text, end);
        end += length == 0 ? 1 : length;
    }
    return std::string(text.substr(0, end));
}

std::string restore_message(std::string_view version) { return "Restore version " + std::string(version); }

std::string io_error_text(int error_number) {
    // strerror may reuse its buffer on a later call, so the text is copied into a string at once.
    return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) + ")";
}

}  // namespace brivet::brivet_versions
