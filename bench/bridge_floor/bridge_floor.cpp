// The bare WebKitGTK floor under the command bridge: one window, one page, one
// script-message handler with reply, and nothing else. For each case the page
// posts a string of the request size and awaits a string of the reply size;
// the handler takes the request's bytes out, as any handler must, and answers
// with a fresh string (the request's own bytes when the case echoes). No JSON
// is written or read on either side: what is left is WebKit's message.
//
//   bridge_floor NAME:REQUEST_BYTES:REPLY_BYTES|echo:CALLS ...
//
// Prints one JSON object: for each case the median milliseconds per round
// trip, after one call that is not counted. Run it under a display (Xvfb).
// "bridge_floor page" is the floor of the page's own work (page_work.cpp).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "page_work.hpp"

namespace {

// Reads the cases from the command line, runs them one after another in a single web view and
// prints the figures the page sends back. main fills a Floor with the cases and their replies and
// hands its address to three message handlers, so it must live until the main loop ends. The page
// names a case through select, then times its calls to floor, which answers by the index that
// select stored. It awaits each reply before going on, so the index does not change under a
// pending call. Finally done stores the figures and ends the loop.
struct Case {
    std::string name;
    std::size_t request_bytes = 0;
    bool echo = false;
    std::size_t reply_bytes = 0;
    std::size_t calls = 0;
};

// The handlers' shared state. cases and replies run in parallel, so one index serves both, and
// current starts at a valid index because main refuses an empty list. figures stays empty until
// the page has finished, which is how main tells a complete run from a closed window.
struct Floor {
    std::vector<Case> cases;
    std::vector<std::string> replies;  // per case, built once: the page's time is what is measured
    std::size_t current = 0;
    std::string figures;
};

// The whole text must be a number: for "12x" from_chars reads 12 but stops at the x, so the end
// check fails. Empty text, a sign and a value too large for size_t are refused as well.
bool parse_size(std::string_view text, std::size_t& out) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// For example, "small:100:echo:50" gives the name small, 100 request bytes, echo on and 50 calls,
// with reply_bytes left at 0. On failure out may be partly filled, so the caller must drop it.
bool parse_case(std::string_view text, Case& out) {
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        auto colon = text.find(':', start);
        // For the last field colon is npos, and substr cuts the oversized length down to what is
        // left. A trailing colon adds an empty fifth field, which the count below refuses.
        fields.push_back(text.substr(start, colon - start));
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    if (fields.size() != 4 || fields[0].empty()) return false;
    out.name = std::string(fields[0]);
    out.echo = fields[2] == "echo";
    // At least one call is needed, because the page picks its median out of the samples and would
    // find none to format.
    return parse_size(fields[1], out.request_bytes) && (out.echo || parse_size(fields[2], out.reply_bytes)) &&
           parse_size(fields[3], out.calls) && out.calls > 0;
}

// Text of plain ASCII, like the bridge's JSON of ordinary messages.
std::string filler(std::size_t bytes) {
    // The text is 45 characters long, so filler(100) appends 45, 45 and 10. Being ASCII, it has
    // the same length in bytes here as in characters on the page.
    static constexpr std::string_view prose = "the quick brown fox jumps over the lazy dog, ";
    std::string out;
    out.reserve(bytes);
    while (out.size() < bytes) out.append(prose.substr(0, std::min(prose.size(), bytes - out.size())));
    return out;
}

// Turns the cases into a JavaScript array literal such as [["small",100,50]], which the page's
// loop takes apart. Reply sizes are left out, since the page reports the length it actually
// received.
std::string page_script(const std::vector<Case>& cases) {
    std::string list = "[";
    for (const auto& c : cases) {
        if (list.size() > 1) list += ',';
        list += "[\"" + c.name + "\"," + std::to_string(c.request_bytes) + "," + std::to_string(c.calls) + "]";
    }
    list += "]";
    // A request is filler one byte short plus a digit, so 100 bytes are 99 of prose and one digit
    // that changes from call to call. The call with digit 0 runs before sampling begins. The
    // median is the sorted sample at half the count, rounded down: with 4 samples, the third
    // smallest.
    return R"(
const handlers = window.webkit.messageHandlers;
const filler = (bytes) => {
  const prose = 'the quick brown fox jumps over the lazy dog, ';
  return prose.repeat(Math.ceil(bytes / prose.length)).slice(0, Math.max(bytes, 0));
};
(async () => {
  const figures = {};
  for (const [name, requestBytes, calls] of )" +
           list + R"() {
    await handlers.select.postMessage(name);
    const base = filler(requestBytes - 1);
    // A new string for every call, as a bridge posts a new text each time
    // (WebKit does some of its work once per string); made before the clock runs.
    const fresh = (i) => [base, String(i % 10)].join('');
    let replyLength = (await handlers.floor.postMessage(fresh(0))).length;
    const samples = [];
    for (let i = 1; i <= calls; i++) {
      const request = fresh(i);
      const start = performance.now();
      replyLength = (await handlers.floor.postMessage(request)).length;
      samples.push(performance.now() - start);
    }
    samples.sort((a, b) => a - b);
    figures[name] = { ms: Number(samples[samples.length >> 1].toFixed(3)), requestBytes, replyBytes: replyLength };
  }
  handlers.done.postMessage(JSON.stringify(figures));
})();
)";
}

// Stores the index of the named case; if two cases share a name, the last one wins. The null
// answer matters only because the page awaits it: the index is then in place before the first call
// to floor.
gboolean on_select(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
    auto* floor = static_cast<Floor*>(data);
    char* name = jsc_value_to_string(message);
    for (std::size_t i = 0; i < floor->cases.size(); ++i) {
        if (floor->cases[i].name == name) floor->current = i;
    }
    g_free(name);
    JSCValue* answer = jsc_value_new_null(jsc_value_get_context(message));
    webkit_script_message_reply_return_value(reply, answer);
    // Drops only the local reference; the answer has already been handed to the reply.
    g_object_unref(answer);
    return TRUE;
}

gboolean on_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
    auto* floor = static_cast<Floor*>(data);
    char* request = jsc_value_to_string(message);
    // With echo, text points into request itself, so request may be freed only after the answer
    // string has been made from it.
    const char* text = floor->cases[floor->current].echo ? request : floor->replies[floor->current].c_str();
    JSCValue* answer = jsc_value_new_string(jsc_value_get_context(message), text);
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    g_free(request);
    return TRUE;
}

gboolean on_done(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
    auto* floor = static_cast<Floor*>(data);
    char* figures = jsc_value_to_string(message);
    // Copies the text into the Floor, since the buffer from WebKit is freed on the next line.
    floor->figures = figures;
    g_free(figures);
    JSCValue* answer = jsc_value_new_null(jsc_value_get_context(message));
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    gtk_main_quit();
    return TRUE;
}

}  // namespace

// Exit status 1 means no display or a page that closed early, 2 means bad or absent cases. GTK
// takes its own options out of argv first, so the loop below sees only what remains. Page mode
// needs a display too.
int main(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "bridge_floor: no display\n");
        return 1;
    }
    if (argc == 2 && std::string_view(argv[1]) == "page") return run_page_floor();
    Floor floor;
    for (int i = 1; i < argc; ++i) {
        Case c;
        if (!parse_case(argv[i], c)) {
            std::fprintf(stderr, "bridge_floor: expected NAME:REQUEST_BYTES:REPLY_BYTES|echo:CALLS, got %s\n", argv[i]);
            return 2;
        }
        // An echo case still gets an empty entry, which keeps both lists at the same index.
        floor.replies.push_back(c.echo ? std::string() : filler(c.reply_bytes));
        floor.cases.push_back(std::move(c));
    }
    if (floor.cases.empty()) {
        std::fprintf(stderr, "bridge_floor: no cases\n");
        return 2;
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The part after the two colons must equal the name registered below and the one the page uses
    // under messageHandlers. The handlers are connected before registration and loading, so no
    // message arrives without a listener.
    g_signal_connect(content, "script-message-with-reply-received::select", G_CALLBACK(on_select), &floor);
    g_signal_connect(content, "script-message-with-reply-received::floor", G_CALLBACK(on_call), &floor);
    g_signal_connect(content, "script-message-with-reply-received::done", G_CALLBACK(on_done), &floor);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "select", nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "floor", nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "done", nullptr);
    std::string script = page_script(floor.cases);
    WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);

    // The content manager can only be given to a view at construction, hence g_object_new. The
    // view holds its own reference, so ours is dropped afterwards.
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
    g_object_unref(content);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    gtk_container_add(GTK_CONTAINER(window), view);
    // Closing the window by hand also ends the loop, with figures still empty.
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    // Loaded last, once handlers and script are in place, since loading is what sets the script
    // off. The page itself can therefore be almost empty.
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><title>floor</title>", "about:blank");
    gtk_main();

    if (floor.figures.empty()) {
        std::fprintf(stderr, "bridge_floor: the page closed before it finished\n");
        return 1;
    }
    std::printf("%s\n", floor.figures.c_str());
    return 0;
}
