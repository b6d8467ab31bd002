#include "host/page_bridge.hpp"

namespace brivet::host {

void refuse(WebKitScriptMessageReply* reply, JSCValue* message) {
    std::string text = PageAnswer(0, fail("Brivet commands are only available to the Brivet interface.")).reply_text();
    JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
}

}  // namespace brivet::host
