#include "credential_session/commands.hpp"

#include "credential_session/key_pages.hpp"
#include "credential_session/session.hpp"
#include "ipc/command_table.hpp"
#include "ipc/module.hpp"
#include "platform/service_origins.hpp"

namespace brivet::credential_session {
namespace {

Result<Json> openrouter_open_keys(const NoArguments&, CommandContext&) {
    auto opened = open_in_browser_and_wait(std::string(origins::openrouter_site) + "/settings/keys");
    if (opened) return Json(nullptr);
    if (opened.error().kind == OpenFailure::CannotStart) {
        return fail("Could not launch the browser: " + opened.error().reason);
    }
    return fail("The browser could not open the OpenRouter key page.");
}

Result<Json> featherless_open_keys(const NoArguments&, CommandContext&) {
    auto opened = open_in_browser_and_wait(std::string(origins::featherless_site) + "/account/api-keys");
    if (opened) return Json(nullptr);
    if (opened.error().kind == OpenFailure::CannotStart) return fail("Could not launch the browser.");
    return fail("The browser could not open the Featherless key page.");
}

struct HarnessArguments {
    std::string harness;
    static ArgumentFields<HarnessArguments> fields() { return {field("harness", &HarnessArguments::harness)}; }
};

Result<Json> harness_installed_command(const HarnessArguments& args, CommandContext&) {
    auto installed = TRY(harness_installed(args.harness));
    return Json(installed);
}

}  // namespace

void register_commands(CommandTable& table) {
    table.sync<NoArguments>("openrouter_open_keys", openrouter_open_keys);
    table.sync<NoArguments>("featherless_open_keys", featherless_open_keys);
    table.sync<HarnessArguments>("harness_installed", harness_installed_command);
}

void install(ModuleContext& context) {
    context.state.manage<CredentialSession>(keychain::secret_service());
    register_commands(context.commands);
}

}  // namespace brivet::credential_session
