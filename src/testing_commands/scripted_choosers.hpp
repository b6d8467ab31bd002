#pragma once

// The folder and file choosers of the end-to-end build. A native dialog
// cannot be driven through WebDriver, so a test tells the next chooser what
// to answer before the page opens it, and reads back what each one asked.

#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "common/json.hpp"
#include "ipc/dialogs.hpp"

namespace brivet {

class CommandTable;

class ScriptedChoosers : public std::enable_shared_from_this<ScriptedChoosers> {
public:
    // Choosers that take the queued answers in order; with none queued they
    // answer as a person who cancels.
    Dialogs dialogs();

    void queue(DialogAnswer answer);
    // Every chooser opened so far: {"dialog": "folder" or "file", "title", ...}.
    Json requests() const;

private:
    DialogAnswer answer(Json request);

    mutable std::mutex mutex_;
    std::deque<DialogAnswer> answers_;
    std::vector<Json> requests_;
};

// `test_answer_next_chooser` {kind: "chosen", "cancelled" or "notLocal", path}
// and `test_chooser_requests`.
void register_chooser_testing_commands(CommandTable& table, std::shared_ptr<ScriptedChoosers> choosers);

}  // namespace brivet
