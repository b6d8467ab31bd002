#pragma once

// The model mapping files: one JSON object per provider, native model id ->
// mapping record, shared by every scope. Saves of either file are serialised
// by one process-wide lock (`WRITER`); reads take no lock, because a save
// replaces the file whole with a rename, so a reader sees the old or the new
// file, never a mix. Records of unknown shape are kept as they are.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_fwd.hpp"
#include "common/result.hpp"

namespace brivet::chat_model_mappings {

inline constexpr std::size_t max_file_bytes = 1024 * 1024;

// The file's object; a missing file is an empty object.
Result<Json> load(const std::filesystem::path& path);

// Sets the record of one id (replacing any earlier one) and rewrites the file.
Result<void> save(const std::filesystem::path& path, const std::string& id, const Json& record);

// Decides whether an id of the loaded mapping routes somewhere.
using RouteCheck = std::function<Result<std::string>(const Json& mapping, const std::string& id)>;

// The ids of the file whose records route, in ascending byte order. Never
// fails: an unusable path or file lists nothing.
std::vector<std::string> models(const Result<std::filesystem::path>& path, const RouteCheck& route);

}  // namespace brivet::chat_model_mappings
