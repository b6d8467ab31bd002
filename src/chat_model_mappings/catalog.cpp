#include "chat_model_mappings/catalog.hpp"

#include "common/json.hpp"
#include "common/result.hpp"

namespace brivet::chat_model_mappings {
namespace {

json::Read<std::vector<std::string>> read_strings(const Json& value) {
    if (!value.is_array()) return std::unexpected(json::invalid_type(value, "a sequence"));
    std::vector<std::string> out;
    for (const auto& element : value) {
        auto text = TRY(json::read_string(element));
        out.push_back(std::move(text));
    }
    return out;
}

json::Read<ModelArchitecture> read_architecture(const Json& value) {
    if (!value.is_object()) return std::unexpected(json::invalid_type(value, "struct ModelArchitecture"));
    ModelArchitecture architecture;
    for (auto [key, target] : {std::pair{"input_modalities", &architecture.input_modalities},
                               std::pair{"output_modalities", &architecture.output_modalities}}) {
        auto it = value.find(key);
        if (it == value.end()) continue;
        auto strings = TRY(read_strings(*it));
        *target = std::move(strings);
    }
    return architecture;
}

json::Read<RouterModel> read_model(const Json& value) {
    if (!value.is_object()) return std::unexpected(json::invalid_type(value, "struct RouterModel"));
    auto id = value.find("id");
    if (id == value.end()) return std::unexpected(json::Fault("missing field `id`"));
    auto text = TRY(json::read_string(*id));
    RouterModel model{std::move(text), {}};
    if (auto architecture = value.find("architecture"); architecture != value.end()) {
        auto read = TRY(read_architecture(*architecture));
        model.architecture = std::move(read);
    }
    return model;
}

}  // namespace

json::Read<ModelCatalog> read_model_catalog(const Json& document) {
    if (!document.is_object()) return std::unexpected(json::invalid_type(document, "struct ModelCatalog"));
    auto data = document.find("data");
    if (data == document.end()) return std::unexpected(json::Fault("missing field `data`"));
    if (!data->is_array()) return std::unexpected(json::invalid_type(*data, "a sequence"));
    ModelCatalog catalog;
    for (const auto& element : *data) {
        auto model = TRY(read_model(element));
        catalog.data.push_back(std::move(model));
    }
    return catalog;
}

json::Read<ModelCatalog> parse_model_catalog(std::string_view text) {
    auto document = TRY(json::parse_strict(text));
    return read_model_catalog(document);
}

}  // namespace brivet::chat_model_mappings
