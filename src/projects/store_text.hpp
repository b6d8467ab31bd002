#pragma once

// The project store's file text without a JSON document in between. Every
// command reads the whole file, and building a document only to copy it into
// the record (and back out again to write it) was most of their cost.

#include <optional>
#include <string>
#include <string_view>

#include "projects/records.hpp"

namespace brivet::projects {

// The store as the writers leave it, read in one pass. Nothing for any text
// it does not take: keys it does not know, duplicates, missing keys, wrong
// types, bad JSON. The general reader then decides, and names what is wrong;
// whatever this one takes, the general reader reads as the same record.
std::optional<Projects> read_store_text(std::string_view text);

// The compact JSON text of the record, byte for byte what the general writer
// produces; nothing when a path or host is not valid UTF-8.
std::optional<std::string> write_store_text(const Projects& store);

}  // namespace brivet::projects
