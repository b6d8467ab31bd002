#pragma once

// The OpenRouter model catalog as enabling a model reads it: the models' ids
// and their input and output modalities. Other fields are skipped.

#include <string>
#include <string_view>
#include <vector>

#include "common/json_fwd.hpp"
#include "common/json_reader.hpp"

namespace brivet::chat_model_mappings {

struct ModelArchitecture {
    std::vector<std::string> input_modalities;   // empty when absent
    std::vector<std::string> output_modalities;  // empty when absent
};

struct RouterModel {
    std::string id;
    ModelArchitecture architecture;  // empty when absent
};

struct ModelCatalog {
    std::vector<RouterModel> data;
};

// Reads the catalog document ("data" required); a field of the wrong JSON
// type is a fault. Duplicate fields are refused by the strict parser upstream.
json::Read<ModelCatalog> read_model_catalog(const Json& document);

// Parses and reads catalog text.
json::Read<ModelCatalog> parse_model_catalog(std::string_view text);

}  // namespace brivet::chat_model_mappings
