#include "model_setup/vendors.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace brivet::model_setup {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 10> vendor_variables = {{
    {"OpenAI", "OPENAI_API_KEY"},
    {"Anthropic", "ANTHROPIC_API_KEY"},
    {"Google", "GEMINI_API_KEY"},
    {"Mistral", "MISTRAL_API_KEY"},
    {"xAI", "XAI_API_KEY"},
    {"DeepSeek", "DEEPSEEK_API_KEY"},
    {"Moonshot", "MOONSHOT_API_KEY"},
    {"Z.ai", "ZHIPU_API_KEY"},
    {"MiniMax", "MINIMAX_API_KEY"},
    {"Cartesia", "CARTESIA_API_KEY"},
}};

// Vendors whose OpenRouter ids live under a slug of OpenRouter's own choosing.
constexpr std::array<std::pair<std::string_view, std::string_view>, 21> vendor_slugs = {{
    {"OpenAI", "openai"},
    {"Anthropic", "anthropic"},
    {"Google", "google"},
    {"Meta", "meta-llama"},
    {"Mistral", "mistralai"},
    {"xAI", "x-ai"},
    {"DeepSeek", "deepseek"},
    {"Moonshot", "moonshotai"},
    {"Z.ai", "z-ai"},
    {"MiniMax", "minimax"},
    {"Alibaba", "qwen"},
    {"Xiaomi", "xiaomi"},
    {"NVIDIA", "nvidia"},
    {"Cohere", "cohere"},
    {"IBM", "ibm-granite"},
    {"StepFun", "stepfun"},
    {"InclusionAI", "inclusionai"},
    {"Reflection", "reflection"},
    {"Nous Research", "nousresearch"},
    {"Thinking Machines", "thinkingmachines"},
    {"Institute of Foundation Models", "ifm"},
}};

template <std::size_t N>
const std::string_view* lookup(const std::array<std::pair<std::string_view, std::string_view>, N>& table,
                               std::string_view key) {
    for (const auto& [name, value] : table) {
        if (name == key) return &value;
    }
    return nullptr;
}

bool in_id_alphabet(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '/' || c == ':' || c == '_';
}

// The longest native id a saved route accepts.
constexpr std::size_t max_native_id_bytes = 256;

}  // namespace

Result<std::string> provider_env(std::string_view vendor) {
    if (const auto* variable = lookup(vendor_variables, vendor)) return std::string(*variable);
    return fail("Unsupported key provider");
}

bool valid_model_id(std::string_view id) {
    if (id.starts_with('~')) id.remove_prefix(1);
    return !id.empty() && std::all_of(id.begin(), id.end(), in_id_alphabet);
}

Result<void> validate_model_mapping(std::string_view native_id, std::string_view vendor,
                                    std::string_view openrouter_id) {
    // A saved route only ever accepts such ids, so enabling anything else could never be used.
    if (!valid_model_id(native_id) || native_id.size() > max_native_id_bytes) {
        return fail("A valid native model ID is required.");
    }
    auto slash = openrouter_id.find('/');
    if (slash == std::string_view::npos) {
        return fail("An explicit provider-qualified OpenRouter model ID is required.");
    }
    std::string_view vendor_part = openrouter_id.substr(0, slash);
    std::string_view model_part = openrouter_id.substr(slash + 1);
    if (const auto* slug = lookup(vendor_slugs, vendor)) {
        if (vendor_part != *slug) return fail("The OpenRouter model mapping does not match this provider.");
    } else if (native_id != openrouter_id || vendor_part != vendor || !valid_model_id(vendor_part)) {
        return fail("This provider requires an identical provider-qualified OpenRouter model ID.");
    }
    if (!valid_model_id(model_part)) return fail("A valid OpenRouter model ID is required.");
    return {};
}

Result<std::string> resolve_model(const chat_model_mappings::ModelCatalog& catalog, std::string_view native_id,
                                  std::string_view vendor, std::string_view openrouter_id) {
    TRY(validate_model_mapping(native_id, vendor, openrouter_id));
    auto entry = std::find_if(catalog.data.begin(), catalog.data.end(),
                              [&](const chat_model_mappings::RouterModel& model) { return model.id == openrouter_id; });
    if (entry == catalog.data.end()) {
        return fail(
            "This model is unavailable in the current OpenRouter catalog. Update the Model Picker Frame or choose "
            "another model.");
    }
    auto has_text = [](const std::vector<std::string>& modalities) {
        return std::find(modalities.begin(), modalities.end(), "text") != modalities.end();
    };
    if (!has_text(entry->architecture.input_modalities) || !has_text(entry->architecture.output_modalities)) {
        return fail("The mapped OpenRouter model must support text input and output.");
    }
    return std::string(openrouter_id);
}

}  // namespace brivet::model_setup
