#include "host/page_bridge.hpp"

namespace brivet::host {
namespace {

constexpr const char* refusal = "Brivet commands are only available to the Brivet interface.";

}  // namespace

void refuse(WebKitScriptMessageReply* reply, JSCContext* context) {
    std::string text = PageAnswer(0, fail(refusal)).reply_text();
    JSCValue* value = jsc_value_new_string(context, text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
}

void MessageReply::refuse() {
    if (!reply_) return;
    if (context_) {
        host::refuse(reply_, context_);
    } else {
        // No value can be made any more: the page's promise rejects with the sentence.
        webkit_script_message_reply_return_error_message(reply_, refusal);
    }
    sent_ = true;
}

}  // namespace brivet::host
