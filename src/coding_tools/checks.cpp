#include "coding_tools/checks.hpp"

#include "common/json.hpp"

namespace brivet::coding_tools {
namespace {

std::string not_enabled(std::string_view tool) { return "@" + std::string(tool) + " is not enabled for this Brivet."; }

// A saved model: an empty string, a missing key or another type means none.
std::optional<std::string> saved_model(const Json& holder, std::string_view key) {
    auto found = holder.find(key);
    if (found == holder.end() || !found->is_string()) return std::nullopt;
    auto model = found->get<std::string>();
    if (model.empty()) return std::nullopt;
    return model;
}

bool names_tool(const Json& entry, std::string_view tool) {
    if (!entry.is_object()) return false;
    auto found = entry.find("tool");
    return found != entry.end() && found->is_string() && found->get_ref<const std::string&>() == tool;
}

}  // namespace

Result<void> validate_request(const Json& config, std::string_view tool, const std::optional<std::string>& model,
                              const std::vector<CodingToolModel>& models) {
    if ((tool != "codex" && tool != "claude") || (model && !valid_coding_model_id(*model))) {
        return fail("Invalid coding tool or model.");
    }
    std::optional<std::string> saved;
    bool selection_allowed = false;
    auto tools = config.is_object() ? config.find("tools") : config.end();
    if (config.is_object() && tools != config.end()) {
        if (!tools->is_array()) return fail("Invalid saved coding tools. Reload this Brivet.");
        const Json* entry = nullptr;
        int matches = 0;
        for (const auto& candidate : *tools) {
            if (!names_tool(candidate, tool)) continue;
            ++matches;
            entry = &candidate;
        }
        if (matches != 1) return fail(not_enabled(tool));
        saved = saved_model(*entry, "model");
        auto allow = entry->find("allowModelSelection");
        selection_allowed = allow != entry->end() && allow->is_boolean() && allow->get<bool>();
    } else {
        auto brain = config.is_object() ? config.find("brain") : config.end();
        if (!config.is_object() || brain == config.end() || !brain->is_string() ||
            brain->get_ref<const std::string&>() != tool) {
            return fail(not_enabled(tool));
        }
        saved = saved_model(config, "brainModel");
    }
    bool allowed = false;
    if (!model) {
        allowed = !saved;
    } else if (*model == saved) {
        allowed = true;
    } else if (selection_allowed) {
        for (const auto& offered : models) allowed = allowed || (offered.tool == tool && offered.id == *model);
    }
    if (!allowed) {
        return fail("The @" + std::string(tool) +
                    " configuration changed or the requested model is unavailable. Reload this Brivet and choose an "
                    "allowed model.");
    }
    return {};
}

Result<void> validate_access(const Json& config, std::string_view tool, CodingToolAccess access) {
    const std::string changed = "The coding tool access changed. Reload this Brivet before trying again.";
    auto tools = config.is_object() ? config.find("tools") : config.end();
    if (config.is_object() && tools != config.end()) {
        if (!tools->is_array()) return fail("Invalid saved coding tools.");
        for (const auto& entry : *tools) {
            if (!names_tool(entry, tool)) continue;
            auto saved = CodingToolAccess::WorkspaceWrite;
            if (auto found = entry.find("access"); found != entry.end()) {
                auto parsed = found->is_string() ? parse_access(found->get_ref<const std::string&>()) : std::nullopt;
                if (!parsed) return fail("Invalid saved coding tool access.");
                saved = *parsed;
            }
            if (saved != access) return fail(changed);
            return {};
        }
        return fail(not_enabled(tool));
    }
    auto brain = config.is_object() ? config.find("brain") : config.end();
    if (brain != config.end() && brain->is_string() && brain->get_ref<const std::string&>() == tool) {
        if (access != CodingToolAccess::WorkspaceWrite) return fail(changed);
        return {};
    }
    return fail(not_enabled(tool));
}

}  // namespace brivet::coding_tools
