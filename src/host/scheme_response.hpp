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
    std::string body;  // read or decompressed for this request; handed to the webview without a copy
    std::string_view bytes() const { return body; }
};

}  // namespace brivet
