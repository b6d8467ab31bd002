#pragma once

// Hands an answer of the application's URL scheme to WebKit.

#include <webkit2/webkit2.h>

#include "host/scheme_response.hpp"

namespace brivet::host {

// Main thread. A body that points into the asset table is not copied.
void finish_scheme_request(WebKitURISchemeRequest* request, const SchemeResponse& response);

}  // namespace brivet::host
