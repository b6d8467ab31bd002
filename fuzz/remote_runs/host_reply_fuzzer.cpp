// Feeds arbitrary text to the readers of a host's poll reply, and a reply
// they accept to a running Codex run and a running Claude run. Whatever the
// host answers, the run stays a record that saves and reads back whole, with
// its reply text and standard error within their bounds.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/json.hpp"
#include "common/json_reader.hpp"
#include "common/utf8.hpp"
#include "remote_runs/output.hpp"
#include "remote_runs/records.hpp"
#include "remote_workspaces/records.hpp"

namespace {

namespace remote_runs = brivet::remote_runs;

const std::string run_id = "workflow-0b8e7f4c-3a52-4c1e-9d2f-6a7b8c9d0e1f";

remote_runs::SavedRun running(std::string_view agent) {
    remote_runs::SavedRun run;
    run.view.run_id = run_id;
    run.view.brivet_id = "ada";
    run.view.context = remote_runs::RemoteRunContext{"c1", "m1", "r1", std::nullopt};
    run.view.host = "devbox";
    run.view.path = "/srv/repo";
    run.view.agent = std::string(agent);
    run.view.status = "running";
    run.scope = {"workspace-1", "user-1", "https://o.test"};
    run.directory_id = *brivet::Uuid::parse("5c4b3a29-1807-4f6e-8d5c-4b3a29180716");
    run.prompt = "fix the test";
    run.remote_started = true;
    run.start_attempted = true;
    return run;
}

std::size_t characters(std::string_view text) {
    std::size_t count = 0;
    for (unsigned char c : text) count += (c & 0xC0) != 0x80;
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto value = brivet::json::parse_strict(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!value) return 0;
    auto reply = brivet::remote_workspaces::read_run_poll(*value);
    if (!reply) return 0;
    // Any run id: the check that it is this run's is one comparison, and the
    // rest of the reply is what is worth exploring.
    reply->run_id = run_id;
    for (std::string_view agent : {"codex", "claude"}) {
        auto run = running(agent);
        if (!remote_runs::apply_reply(run, *reply)) continue;
        const auto& view = run.view;
        if (!brivet::utf8::is_valid(view.output) || characters(view.output) > 100'000) std::abort();
        if (!brivet::utf8::is_valid(run.stderr_text) || characters(run.stderr_text) > 4'000) std::abort();
        if (view.error && !brivet::utf8::is_valid(*view.error)) std::abort();
        auto text = remote_runs::encode_record(run);
        auto again = remote_runs::decode_record(text);
        if (!again || remote_runs::encode_record(*again) != text) std::abort();
    }
    return 0;
}
