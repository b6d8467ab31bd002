#pragma once

// Hands an answer of the application's URL scheme to WebKit.

#include <webkit2/webkit2.h>

#include "host/scheme_response.hpp"

namespace brivet::host {

// Main thread. The body is handed over, not copied.
void finish_scheme_request(WebKitURISchemeRequest* request, SchemeResponse response);

}  // namespace brivet::host
