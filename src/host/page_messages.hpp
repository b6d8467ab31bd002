#pragma once

// The text of the bridge between the page and the window host: the page's
// bridge script posts each call as one JSON text {"token","cmd","args"} (or
// {"token","cmd","bytes":true} for a raw-bytes payload) and reads each answer
// back as {"ok":true,"value":...} or {"ok":false,"error":"..."}. Free of GTK
// and WebKit, so it can be tested and measured on its own.

#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"

namespace brivet::host {

struct PageCall {
    std::string name;
    std::optional<Json> arguments;  // nothing: the call carried raw bytes
};

// Nothing unless the text is one call of the bridge script that holds `token`.
std::optional<PageCall> read_page_call(std::string_view text, std::string_view token);

// The answer's text for the page's bridge script.
std::string write_page_answer(Result<Json> outcome);

}  // namespace brivet::host
