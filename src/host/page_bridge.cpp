#include "host/page_bridge.hpp"

namespace brivet::host {

void refuse(WebKitScriptMessageReply* reply, JSCContext* context) {
    std::string text = PageAnswer(0, fail("Brivet commands are only available to the Brivet interface.")).reply_text();
    JSCValue* value = jsc_value_new_string(context, text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
}

}  // namespace brivet::host
