#pragma once

// What the window host serves for one request of the application's own URL
// scheme; the application decides the answer, the host only delivers it.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brivet {

struct SchemeResponse {
    int status = 404;
    std::vector<std::pair<std::string, std::string>> headers;
    const std::string* body = nullptr;  // into the asset table, or
    std::string owned_body;             // read for this request
    std::string_view bytes() const { return body ? std::string_view(*body) : std::string_view(owned_body); }
};

}  // namespace brivet
