#include "host/page_messages.hpp"

#include "common/json.hpp"
#include "common/json_reader.hpp"
#include "common/json_writer.hpp"

namespace brivet::host {

std::optional<PageCall> read_page_call(std::string_view text, std::string_view token) {
    auto parsed = json::parse_strict(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    auto held = parsed->find("token");
    auto name = parsed->find("cmd");
    if (held == parsed->end() || !held->is_string() || held->get_ref<const std::string&>() != token ||
        name == parsed->end() || !name->is_string()) {
        return std::nullopt;
    }
    PageCall call;
    call.name = std::move(name->get_ref<std::string&>());
    if (!parsed->contains("bytes")) {
        auto args = parsed->find("args");
        call.arguments = args != parsed->end() ? std::move(*args) : Json::object();
    }
    return call;
}

std::string write_page_answer(Result<Json> outcome) {
    Json envelope = Json::object();
    envelope["ok"] = outcome.has_value();
    if (outcome) {
        envelope["value"] = std::move(*outcome);
    } else {
        envelope["error"] = outcome.error().sentence;
    }
    return json::write(envelope);
}

}  // namespace brivet::host
