#include "testing_commands/scripted_choosers.hpp"

#include "ipc/command_table.hpp"

namespace brivet {
namespace {

struct AnswerArguments {
    std::string kind;
    std::optional<std::string> path;
    static ArgumentFields<AnswerArguments> fields() {
        return {field("kind", &AnswerArguments::kind),
                optional_field("path", &AnswerArguments::path, json::read_string)};
    }
};

Result<DialogAnswer> dialog_answer(const AnswerArguments& args) {
    if (args.kind == "cancelled") return DialogAnswer{DialogAnswer::Kind::Cancelled, {}};
    if (args.kind == "notLocal") return DialogAnswer{DialogAnswer::Kind::NotLocal, {}};
    if (args.kind == "chosen" && args.path) return DialogAnswer{DialogAnswer::Kind::Chosen, *args.path};
    return fail("Answer a chooser with kind \"chosen\" and a path, \"cancelled\" or \"notLocal\".");
}

}  // namespace

Dialogs ScriptedChoosers::dialogs() {
    // The choosers keep this object alive for as long as a module holds them.
    auto self = shared_from_this();
    return {
        .choose_folder =
            [self](const std::string& title) {
                return self->answer({{"dialog", "folder"}, {"title", title}});
            },
        .choose_file =
            [self](const FileDialogRequest& request) {
                Json asked = {{"dialog", "file"},
                              {"title", request.title},
                              {"filterName", request.filter_name},
                              {"extension", request.extension}};
                asked["startFolder"] = request.start_folder ? Json(request.start_folder->string()) : Json(nullptr);
                return self->answer(std::move(asked));
            },
    };
}

void ScriptedChoosers::queue(DialogAnswer answer) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(answer));
}

Json ScriptedChoosers::requests() const {
    std::lock_guard lock(mutex_);
    return Json(requests_);
}

DialogAnswer ScriptedChoosers::answer(Json request) {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
    if (answers_.empty()) return {DialogAnswer::Kind::Cancelled, {}};
    DialogAnswer next = std::move(answers_.front());
    answers_.pop_front();
    return next;
}

void register_chooser_testing_commands(CommandTable& table, std::shared_ptr<ScriptedChoosers> choosers) {
    table.sync<AnswerArguments>("test_answer_next_chooser",
                                [choosers](const AnswerArguments& args, CommandContext&) -> Result<Json> {
                                    choosers->queue(TRY(dialog_answer(args)));
                                    return Json(nullptr);
                                });
    table.sync<NoArguments>("test_chooser_requests", [choosers](const NoArguments&, CommandContext&) -> Result<Json> {
        return choosers->requests();
    });
}

}  // namespace brivet
