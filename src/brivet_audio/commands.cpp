#include "brivet_audio/commands.hpp"

#include "brivet_audio/speech.hpp"
#include "ipc/command_table.hpp"
#include "ipc/module.hpp"

namespace brivet::brivet_audio {

namespace {

struct PreviewArguments {
    Voice voice{};
    std::string text;
    static ArgumentFields<PreviewArguments> fields() {
        return {field("voice", &PreviewArguments::voice, read_voice), field("text", &PreviewArguments::text)};
    }
};

}  // namespace

void register_commands(CommandTable& table, model_setup::Services services) {
    table.async<PreviewArguments>("brivet_voice_preview",
                                  [services](const PreviewArguments& args, CommandContext&) -> Result<Json> {
                                      auto preview = TRY(voice_preview(services, args.voice, args.text));
                                      return Json(std::move(preview));
                                  });
}

void install(ModuleContext& context) {
    register_commands(context.commands, {&context.state.get<credential_session::CredentialSession>(),
                                         origins::ServiceOrigins::from_environment()});
}

}  // namespace brivet::brivet_audio
