#include "coding_tools/model_catalog.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "coding_tools/model_catalog_json.hpp"
#include "common/json.hpp"
#include "common/utf8.hpp"
#include "platform/files.hpp"
#include "platform/unique_fd.hpp"
#include "remote_workspaces/client.hpp"

namespace brivet::coding_tools {
namespace {

constexpr std::string_view installed_source = "installed Codex catalog";
constexpr std::string_view bundled_source = "bundled catalog";

std::optional<std::filesystem::path> codex_cache_file() {
    if (const char* configured = std::getenv("CODEX_HOME"); configured && configured[0]) {
        return std::filesystem::path(configured) / "models_cache.json";
    }
    if (const char* home = std::getenv("HOME"); home && home[0]) {
        return std::filesystem::path(home) / ".codex" / "models_cache.json";
    }
    return std::nullopt;
}

// The cache's text, or nothing when it is missing, unreadable or too large.
// The size is checked before anything is read, so a huge file costs nothing.
std::optional<std::string> read_codex_cache(const std::filesystem::path& file) {
    // Non-blocking: a FIFO at the name must not hold the caller in open().
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) return std::nullopt;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    if (static_cast<std::size_t>(info.st_size) > codex_cache_limit) return std::nullopt;
    // One byte past the limit tells a file that grew since fstat.
    auto text = files::read_up_to(fd.get(), codex_cache_limit + 1, static_cast<std::size_t>(info.st_size));
    if (!text || text->size() > codex_cache_limit) return std::nullopt;
    return std::move(*text);
}

const std::string* string_member(const Json& object, std::string_view key) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return nullptr;
    return &found->get_ref<const std::string&>();
}

std::vector<CodingToolModel> installed_codex_models() {
    std::vector<CodingToolModel> models;
    auto file = codex_cache_file();
    if (!file) return models;
    auto text = read_codex_cache(*file);
    if (!text) return models;
    Json cache = Json::parse(*text, nullptr, false);
    if (cache.is_discarded() || !cache.is_object()) return models;
    auto listed = cache.find("models");
    if (listed == cache.end() || !listed->is_array()) return models;
    for (const auto& entry : *listed) {
        if (!entry.is_object()) continue;
        const std::string* slug = string_member(entry, "slug");
        const std::string* visibility = string_member(entry, "visibility");
        if (!slug || !valid_coding_model_id(*slug) || !visibility || *visibility != "list") continue;
        const std::string* display = string_member(entry, "display_name");
        models.push_back(
            {*slug, display && !display->empty() ? *display : *slug, "codex", std::string(installed_source)});
    }
    return models;
}

std::vector<CodingToolModel> bundled_models(bool codex_installed) {
    std::vector<CodingToolModel> models;
    const Json document = Json::parse(bundled_catalog_document(), nullptr, false);
    auto listed = document.is_object() ? document.find("models") : document.end();
    if (document.is_discarded() || !document.is_object() || listed == document.end() || !listed->is_array()) {
        return models;
    }
    for (const auto& entry : *listed) {
        if (!entry.is_object()) continue;
        const std::string* id = string_member(entry, "id");
        if (!id || !valid_coding_model_id(*id)) continue;
        const std::string* provider = string_member(entry, "provider");
        std::string tool;
        if (provider && *provider == "Anthropic") {
            tool = "claude";
        } else if (provider && *provider == "OpenAI" && !codex_installed) {
            tool = "codex";
        } else {
            continue;
        }
        auto brains = entry.find("brains");
        if (brains == entry.end() || !brains->is_array()) continue;
        bool drives = false;
        for (const auto& brain : *brains) drives = drives || (brain.is_string() && brain.get<std::string>() == tool);
        if (!drives) continue;
        const std::string* name = string_member(entry, "name");
        models.push_back({*id, name ? *name : *id, tool, std::string(bundled_source)});
    }
    return models;
}

std::string install_sentence(std::string_view tool, std::string_view host) {
    return "Install " + std::string(tool) + " on " + std::string(host) + " before using this remote workspace.";
}

}  // namespace

std::string_view bundled_catalog_document() { return model_catalog_json; }

std::vector<CodingToolModel> catalog() {
    auto models = installed_codex_models();
    auto bundled = bundled_models(!models.empty());
    models.insert(models.end(), bundled.begin(), bundled.end());
    std::set<std::pair<std::string, std::string>> seen;
    std::vector<CodingToolModel> unique;
    for (auto& model : models) {
        if (seen.emplace(model.tool, model.id).second) unique.push_back(std::move(model));
    }
    return unique;
}

Result<std::vector<CodingToolModel>> probe_models(const remote_workspaces::RemoteWorkspaceProbe& probe,
                                                  std::string_view host,
                                                  const std::optional<RemoteToolFilter>& filter) {
    if (filter) {
        const auto& [tool, access] = *filter;
        const remote_workspaces::RemoteTool* found = nullptr;
        for (const auto& candidate : probe.tools) {
            if (candidate.tool == tool) {
                found = &candidate;
                break;
            }
        }
        if (!found) return fail(install_sentence(tool, host));
        bool supported = false;
        for (const auto& level : found->supported_access) supported = supported || level == access_text(access);
        if (!supported) {
            if (found->unavailable_reason) return fail(*found->unavailable_reason);
            return fail("The installed " + tool + " on " + std::string(host) +
                        " does not support the configured access level.");
        }
    }
    std::vector<CodingToolModel> models;
    for (const auto& tool : probe.tools) {
        for (const auto& model : tool.models) models.push_back({model.id, model.name, model.tool, model.source});
    }
    return models;
}

Result<std::vector<CodingToolModel>> remote_coding_models(std::string_view host, std::string_view path,
                                                          const std::optional<RemoteToolFilter>& filter) {
    if (!utf8::is_valid(path)) return fail("Invalid remote workspace path.");
    auto probe = TRY(remote_workspaces::probe(host, path));
    if (!probe.canonical_path || *probe.canonical_path != path) {
        return fail("The remote directory moved. Connect it again before running a coding tool.");
    }
    return probe_models(probe, host, filter);
}

Json models_json(const std::vector<CodingToolModel>& models) {
    Json listed = Json::array();
    for (const auto& model : models) {
        Json entry = Json::object();
        entry["id"] = model.id;
        entry["name"] = model.name;
        entry["tool"] = model.tool;
        entry["source"] = model.source;
        listed.push_back(std::move(entry));
    }
    return listed;
}

}  // namespace brivet::coding_tools
