// The bare WebKitGTK floor under the page work a person feels: the same
// window size as the application, one page with a list of rows and a text
// box, and nothing else. It does the page's work with the platform alone:
// a list of messages read through one script-message reply and drawn as
// plain rows, and a stream of text sent into the page piece by piece at a
// given pace, each piece kept as it comes and the text's end drawn once a
// frame.
//
//   bridge_floor page
//
// The benchmark drives it through standard input and output, as a WebDriver
// would: each input line is a JSON string holding a script, which the page
// runs; what a script posts to the "report" handler comes back as one output
// line. The page calls:
//   fetch(path) -> the text of that file (the messages, as the benchmark wrote them)
//   stream("BYTES:PIECE:PAUSE_MS") -> pieces of text arrive as floorPage.piece(text),
//     every PAUSE_MS milliseconds (all at once for 0), then floorPage.end()
//   flood("COUNT:PER_SECOND") -> COUNT lines of a build's output arrive as
//     floorPage.line(text), those due every 5 ms together but each in a script
//     of its own, as the simplest host would hand them on
// The first output line is "ready" once the page has loaded.

#include "page_work.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view page_html = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>floor</title>
<style>
  html, body { margin: 0; height: 100%; font: 14px/1.5 sans-serif; }
  header { position: absolute; top: 0; left: 0; right: 0; height: 48px; padding: 12px 16px; box-sizing: border-box; font-weight: 600; }
  /* Each part lays out on its own: text arriving in one never lays the others out again. */
  #list { position: absolute; top: 48px; bottom: 200px; left: 0; right: 0; overflow-y: auto; contain: strict; }
  .row { padding: 8px 16px; white-space: pre-wrap; }
  #stream { position: absolute; bottom: 80px; height: 120px; left: 0; right: 0; overflow-y: auto; margin: 0; white-space: pre-wrap; contain: strict; }
  #typing { position: absolute; bottom: 10px; height: 60px; left: 16px; right: 16px; }
</style></head>
<body>
<header>Floor</header>
<div id="list" role="log"></div>
<pre id="stream"></pre>
<textarea id="typing" aria-label="Typing"></textarea>
<script>
  const handlers = window.webkit.messageHandlers;
  let streamed;
  let flooded;
  let text = '';
  let drawing = false;
  const box = document.getElementById('stream');
  const draw = () => {
    drawing = false;
    box.textContent = text.slice(-4096);
  };
  window.floorPage = {
    async open(path) {
      const messages = JSON.parse(await handlers.fetch.postMessage(path));
      const rows = document.createDocumentFragment();
      for (const message of messages) {
        const row = document.createElement('div');
        row.className = 'row';
        row.id = 'row-' + message.id;
        row.textContent = message.body;
        rows.append(row);
      }
      const list = document.getElementById('list');
      list.replaceChildren(rows);
      list.scrollTop = list.scrollHeight;
    },
    stream(bytes, piece, pauseMs) {
      text = '';
      return new Promise((resolve) => {
        streamed = resolve;
        handlers.stream.postMessage(bytes + ':' + piece + ':' + pauseMs);
      });
    },
    // Each piece is kept as it comes; the box shows the text's end, drawn once a frame.
    piece(part) {
      text += part;
      if (!drawing) {
        drawing = true;
        requestAnimationFrame(draw);
      }
    },
    end() {
      draw();
      streamed(text.length);
    },
    // A flood of lines, each handed to onLine as it comes.
    flood(count, perSecond, onLine) {
      flooded = onLine;
      handlers.flood.postMessage(count + ':' + perSecond);
    },
    line(text) {
      flooded(text);
    },
  };
</script>
</body></html>)html";

struct PageFloor {
    WebKitWebView* view = nullptr;
    std::string prose;  // the streamed text, cut from the start
    std::size_t stream_bytes = 0, piece_bytes = 0, sent = 0;
    unsigned pause_ms = 0;
    std::size_t flood_lines = 0, flood_per_second = 0, flood_sent = 0;
    gint64 flood_start_us = 0;
    GIOChannel* input = nullptr;
    bool ready = false;
};

void evaluate(PageFloor& floor, const std::string& script) {
    webkit_web_view_evaluate_javascript(floor.view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

void report_line(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + '"';
}

// Sends the next piece; false once the stream has ended.
bool send_piece(PageFloor& floor) {
    if (floor.sent >= floor.stream_bytes) {
        evaluate(floor, "floorPage.end()");
        return false;
    }
    std::size_t size = std::min(floor.piece_bytes, floor.stream_bytes - floor.sent);
    std::string piece;
    piece.reserve(size);
    while (piece.size() < size) {
        std::size_t at = (floor.sent + piece.size()) % floor.prose.size();
        piece.append(floor.prose, at, std::min(size - piece.size(), floor.prose.size() - at));
    }
    floor.sent += size;
    evaluate(floor, "floorPage.piece(" + quoted(piece) + ")");
    return true;
}

bool parse_stream(std::string_view text, PageFloor& floor) {
    std::size_t values[3] = {};
    for (std::size_t index = 0; index < 3; ++index) {
        auto colon = text.find(':');
        auto field = text.substr(0, colon);
        auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), values[index]);
        if (ec != std::errc() || end != field.data() + field.size()) return false;
        text = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
    }
    floor.stream_bytes = values[0];
    floor.piece_bytes = values[1];
    floor.pause_ms = static_cast<unsigned>(values[2]);
    floor.sent = 0;
    return floor.piece_bytes > 0;
}

// Sends the flood's lines due by now; false once all are sent.
gboolean send_due_lines(gpointer data) {
    auto& floor = *static_cast<PageFloor*>(data);
    auto elapsed_us = static_cast<std::size_t>(g_get_monotonic_time() - floor.flood_start_us);
    std::size_t due = std::min(floor.flood_lines, elapsed_us * floor.flood_per_second / 1'000'000);
    for (; floor.flood_sent < due; ++floor.flood_sent) {
        evaluate(floor,
                 "floorPage.line(\"compiling unit " + std::to_string(floor.flood_sent) + " of the bench stream\")");
    }
    return floor.flood_sent < floor.flood_lines ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

gboolean on_flood(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
    auto* floor = static_cast<PageFloor*>(data);
    char* request = jsc_value_to_string(message);
    std::string_view text(request);
    auto colon = text.find(':');
    std::size_t values[2] = {};
    bool valid = colon != std::string_view::npos;
    for (std::size_t index = 0; valid && index < 2; ++index) {
        auto field = index == 0 ? text.substr(0, colon) : text.substr(colon + 1);
        auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), values[index]);
        valid = ec == std::errc() && end == field.data() + field.size();
    }
    g_free(request);
    JSCValue* answer = jsc_value_new_null(jsc_value_get_context(message));
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    if (!valid || values[1] == 0) {
        report_line("{\"error\":\"bad flood request\"}");
        return TRUE;
    }
    floor->flood_lines = values[0];
    floor->flood_per_second = values[1];
    floor->flood_sent = 0;
    floor->flood_start_us = g_get_monotonic_time();
    if (send_due_lines(floor)) g_timeout_add(5, send_due_lines, floor);
    return TRUE;
}

gboolean on_fetch(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
    char* path = jsc_value_to_string(message);
    std::ifstream file(path, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    g_free(path);
    JSCValue* answer = jsc_value_new_string(jsc_value_get_context(message), content.c_str());
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
}

gboolean on_stream(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
    auto* floor = static_cast<PageFloor*>(data);
    char* request = jsc_value_to_string(message);
    bool valid = parse_stream(request, *floor);
    g_free(request);
    JSCValue* answer = jsc_value_new_null(jsc_value_get_context(message));
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    if (!valid) {
        report_line("{\"error\":\"bad stream request\"}");
        return TRUE;
    }
    if (floor->pause_ms == 0) {
        // A burst: every piece handed to the page at once, as a fast provider would.
        while (send_piece(*floor)) {}
    } else {
        send_piece(*floor);
        g_timeout_add(
            floor->pause_ms, [](gpointer self) -> gboolean { return send_piece(*static_cast<PageFloor*>(self)); },
            floor);
    }
    return TRUE;
}

gboolean on_report(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
    char* text = jsc_value_to_string(message);
    report_line(text);
    g_free(text);
    JSCValue* answer = jsc_value_new_null(jsc_value_get_context(message));
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
}

// One line of standard input: a JSON string holding a script for the page.
gboolean on_input(GIOChannel* channel, GIOCondition condition, gpointer data) {
    auto* floor = static_cast<PageFloor*>(data);
    if (condition & G_IO_IN) {
        gchar* line = nullptr;
        gsize length = 0;
        GIOStatus status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
        if (status == G_IO_STATUS_NORMAL && line) {
            std::string_view text(line, length);
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
            if (!text.empty()) evaluate(*floor, "(0, eval)(" + std::string(text) + ")");
            g_free(line);
            return TRUE;
        }
        g_free(line);
        if (status == G_IO_STATUS_AGAIN) return TRUE;
    }
    gtk_main_quit();  // standard input closed: the benchmark is done with the floor
    return FALSE;
}

}  // namespace

int run_page_floor() {
    PageFloor floor;
    static constexpr std::string_view prose =
        "lorem ipsum dolor sit amet, the quick brown fox jumps over the lazy dog. ";
    floor.prose = prose;

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-with-reply-received::fetch", G_CALLBACK(on_fetch), &floor);
    g_signal_connect(content, "script-message-with-reply-received::stream", G_CALLBACK(on_stream), &floor);
    g_signal_connect(content, "script-message-with-reply-received::report", G_CALLBACK(on_report), &floor);
    g_signal_connect(content, "script-message-with-reply-received::flood", G_CALLBACK(on_flood), &floor);
    for (const char* name : {"fetch", "stream", "report", "flood"}) {
        webkit_user_content_manager_register_script_message_handler_with_reply(content, name, nullptr);
    }
    floor.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
    g_object_unref(content);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // The application's window size, so the page lays out as much.
    gtk_window_set_default_size(GTK_WINDOW(window), 1480, 940);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(floor.view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    g_signal_connect(floor.view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                         auto* self = static_cast<PageFloor*>(data);
                         if (event != WEBKIT_LOAD_FINISHED || self->ready) return;
                         self->ready = true;
                         report_line("ready");
                     }),
                     &floor);
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(GTK_WIDGET(floor.view));
    webkit_web_view_load_html(floor.view, std::string(page_html).c_str(), "about:blank");

    floor.input = g_io_channel_unix_new(0);
    g_io_add_watch(floor.input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_input, &floor);
    gtk_main();
    g_io_channel_unref(floor.input);
    return 0;
}
