#include "model_setup/vendors.hpp"

#include <gtest/gtest.h>

namespace brivet::model_setup {
namespace {

TEST(Vendors, EachVendorHasItsVariableAndNamesAreExact) {
    struct Case {
        const char* vendor;
        const char* outcome;
    };
    for (const auto& c : std::initializer_list<Case>{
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
             {"google", "Unsupported key provider"},
             {"Meta", "Unsupported key provider"},
             {"", "Unsupported key provider"},
         }) {
        auto variable = provider_env(c.vendor);
        EXPECT_EQ(variable ? *variable : variable.error().sentence, c.outcome) << c.vendor;
    }
}

TEST(Vendors, MappingRules) {
    const std::string native = "A valid native model ID is required.";
    const std::string explicit_id = "An explicit provider-qualified OpenRouter model ID is required.";
    const std::string mismatch = "The OpenRouter model mapping does not match this provider.";
    const std::string identical = "This provider requires an identical provider-qualified OpenRouter model ID.";
    const std::string invalid = "A valid OpenRouter model ID is required.";
    struct Case {
        std::string native_id;
        const char* vendor;
        const char* openrouter_id;
        std::string sentence;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"gpt-5", "OpenAI", "openai/gpt-5", ""},
             {"~claude-latest", "Anthropic", "anthropic/~claude-latest", ""},
             {"llama", "Meta", "meta-llama/llama-4:free", ""},
             {"llama", "Meta", "meta/llama-4", mismatch},
             {"grok", "xAI", "xai/grok", mismatch},
             {"Acme/m-1", "Acme", "Acme/m-1", ""},
             {"acme/m-1", "Acme", "Acme/m-1", identical},
             {"acme/m-1", "Acme", "acme/m-1", identical},
             {"Ac me/m", "Ac me", "Ac me/m", native},
             {"gpt-5", "OpenAI", "gpt-5", explicit_id},
             {"gpt-5", "OpenAI", "openai/", invalid},
             {"gpt-5", "OpenAI", "openai/~", invalid},
             {"gpt-5", "OpenAI", "openai/gpt 5", invalid},
             {"gpt 5", "OpenAI", "openai/gpt-5", native},
             {"gpt-\u00e9", "OpenAI", "openai/gpt-5", native},
             {"", "OpenAI", "openai/gpt-5", native},
             {"~", "OpenAI", "openai/gpt-5", native},
             {std::string(256, 'm'), "OpenAI", "openai/gpt-5", ""},
             {std::string(257, 'm'), "OpenAI", "openai/gpt-5", native},
         }) {
        SCOPED_TRACE(c.native_id + " " + c.vendor + " " + c.openrouter_id);
        auto checked = validate_model_mapping(c.native_id, c.vendor, c.openrouter_id);
        EXPECT_EQ(checked ? "" : checked.error().sentence, c.sentence);
    }
}

TEST(Vendors, TheFirstCatalogEntryWithTheIdDecides) {
    chat_model_mappings::ModelCatalog catalog{{
        {"openai/gpt-image", {{"text"}, {"image"}}},
        {"openai/gpt-image", {{"text"}, {"text"}}},
        {"openai/gpt-5", {{"text", "image"}, {"text"}}},
    }};
    auto resolve = [&](const char* id) {
        auto resolved = resolve_model(catalog, "native", "OpenAI", id);
        return resolved ? *resolved : resolved.error().sentence;
    };
    EXPECT_EQ(resolve("openai/gpt-5"), "openai/gpt-5");
    EXPECT_EQ(resolve("openai/gpt-image"), "The mapped OpenRouter model must support text input and output.");
    EXPECT_EQ(resolve("openai/gpt-6"),
              "This model is unavailable in the current OpenRouter catalog. Update the Model Picker Frame or choose "
              "another model.");
    EXPECT_EQ(resolve("anthropic/claude"), "The OpenRouter model mapping does not match this provider.");
}

}  // namespace
}  // namespace brivet::model_setup
