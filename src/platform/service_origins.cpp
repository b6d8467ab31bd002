#include "platform/service_origins.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdlib>

#include "platform/http.hpp"
#include "platform/log.hpp"

namespace brivet::origins {
namespace {

void override_from(const char* variable, std::string& origin) {
    const char* value = std::getenv(variable);
    if (!value || !*value) return;
    auto checked = check_origin(value);
    if (!checked) {
        log::module("service_origins")->warn("ignoring {}: {}", variable, checked.error());
        return;
    }
    origin = *checked;
}

bool valid_host_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

}  // namespace

ServiceOrigins ServiceOrigins::from_environment() {
    ServiceOrigins origins;
    override_from("BRIVET_OPENROUTER_API_ORIGIN", origins.openrouter_api);
    override_from("BRIVET_FEATHERLESS_API_ORIGIN", origins.featherless_api);
    override_from("BRIVET_SPEECH_API_ORIGIN", origins.speech_api);
    override_from("BRIVET_HUGGINGFACE_API_ORIGIN", origins.huggingface_api);
    return origins;
}

std::expected<std::string, std::string> check_origin(std::string_view text) {
    std::string_view rest;
    bool secure;
    if (text.starts_with("https://")) {
        secure = true;
        rest = text.substr(8);
    } else if (text.starts_with("http://")) {
        secure = false;
        rest = text.substr(7);
    } else {
        return std::unexpected(std::string("an origin must start with https://"));
    }
    if (rest.ends_with('/')) rest.remove_suffix(1);
    std::string_view host = rest;
    std::string_view port;
    if (host.starts_with('[')) {
        auto close = host.find(']');
        if (close == std::string_view::npos) return std::unexpected(std::string("invalid host"));
        port = host.substr(close + 1);
        host = host.substr(0, close + 1);
        if (host != "[::1]") return std::unexpected(std::string("only the loopback IPv6 address is accepted"));
    } else if (auto colon = host.find(':'); colon != std::string_view::npos) {
        port = host.substr(colon);
        host = host.substr(0, colon);
    }
    if (host.empty() || (!host.starts_with('[') && !std::all_of(host.begin(), host.end(), valid_host_character))) {
        return std::unexpected(std::string("an origin is a scheme, a host and an optional port"));
    }
    if (!port.empty()) {
        auto digits = port.substr(1);
        if (!port.starts_with(':') || digits.empty() || digits.size() > 5 ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
            std::stoul(std::string(digits)) > 65535) {
            return std::unexpected(std::string("invalid port"));
        }
    }
    if (!secure && !http::is_loopback_host(host)) {
        return std::unexpected(std::string("plain http is only allowed for a loopback host"));
    }
    return std::string(text.substr(0, text.size() - (text.ends_with('/') ? 1 : 0)));
}

}  // namespace brivet::origins
