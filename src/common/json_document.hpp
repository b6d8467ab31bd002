#pragma once

// The two readers behind json::parse_strict. The one-pass reader builds the
// document straight from the text and refuses anything unusual without
// saying why (a byte order mark, a number out of range, any fault); the
// general reader accepts the same strict JSON and names the first fault.
// parse_strict asks the general reader only when the one-pass reader refuses,
// so whatever the one-pass reader accepts must read as the same value, with
// the same number types, as the general reader would give.

#include <optional>
#include <string_view>

#include "common/json.hpp"
#include "common/json_reader.hpp"

namespace brivet::json {

std::optional<Json> read_document(std::string_view text);

Read<Json> read_document_explained(std::string_view text);

}  // namespace brivet::json
