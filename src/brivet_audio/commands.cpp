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
                    auto voice = args.read("voice", read_voice);
                    if (!voice) return std::unexpected(voice.error());
                    auto text = args.string("text");
                    if (!text) return std::unexpected(text.error());
                    auto preview = voice_preview(services, *voice, *text);
                    if (!preview) return std::unexpected(preview.error());
                    return Json(std::move(*preview));
                });
}

}  // namespace brivet::brivet_audio
