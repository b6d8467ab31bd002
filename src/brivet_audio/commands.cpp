#include "brivet_audio/commands.hpp"

#include "brivet_audio/speech.hpp"
#include "ipc/command_table.hpp"

namespace brivet::brivet_audio {

void register_commands(CommandTable& table) {
    register_commands(table, {&credential_session::session(), origins::ServiceOrigins::from_environment()});
}

void register_commands(CommandTable& table, model_setup::Services services) {
    table.async("brivet_voice_preview", {"voice", "text"},
                [services](const Args& args, CommandContext&) -> Result<Json> {
                    auto voice = TRY(args.read("voice", read_voice));
                    auto text = TRY(args.string("text"));
                    auto preview = TRY(voice_preview(services, voice, text));
                    return Json(std::move(preview));
                });
}

}  // namespace brivet::brivet_audio
