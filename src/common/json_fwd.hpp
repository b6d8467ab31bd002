#pragma once

#include <nlohmann/json_fwd.hpp>

namespace brivet {

// Insertion-ordered: results and records keep the key order they are built in,
// which is the order the interface and the stores expect.
using Json = nlohmann::ordered_json;

}  // namespace brivet
