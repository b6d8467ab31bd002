#include "chat_model_mappings/catalog.hpp"

#include "common/json.hpp"

namespace brivet::chat_model_mappings {
namespace {

json::Read<std::vector<std::string>> read_strings(const Json& value) {
    if (!value.is_array()) return std::unexpected(json::invalid_type(value, "a sequence"));
    std::vector<std::string> out;
    for (const auto& element : value) {
        auto text = json::read_string(element);
        if (!text) return std::unexpected(text.error());
        out.push_back(std::move(*text));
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
        auto strings = read_strings(*it);
        if (!strings) return std::unexpected(strings.error());
        *target = std::move(*strings);
    }
    return architecture;
}

json::Read<RouterModel> read_model(const Json& value) {
    if (!value.is_object()) return std::unexpected(json::invalid_type(value, "struct RouterModel"));
    auto id = value.find("id");
    if (id == value.end()) return std::unexpected(json::Fault("missing field `id`"));
    auto text = json::read_string(*id);
    if (!text) return std::unexpected(text.error());
    RouterModel model{std::move(*text), {}};
    if (auto architecture = value.find("architecture"); architecture != value.end()) {
        auto read = read_architecture(*architecture);
        if (!read) return std::unexpected(read.error());
        model.architecture = std::move(*read);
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
        auto model = read_model(element);
        if (!model) return std::unexpected(model.error());
        catalog.data.push_back(std::move(*model));
    }
    return catalog;
}

json::Read<ModelCatalog> parse_model_catalog(std::string_view text) {
    auto document = json::parse_strict(text);
    if (!document) return std::unexpected(document.error());
    return read_model_catalog(*document);
}

}  // namespace brivet::chat_model_mappings
