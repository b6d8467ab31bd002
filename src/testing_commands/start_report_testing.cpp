#include <spdlog/spdlog.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <string>

#include "host/shown_web_view.hpp"
#include "ipc/lifecycle.hpp"
#include "platform/files.hpp"
#include "platform/log.hpp"
#include "testing_commands/testing_commands.hpp"

namespace brivet {
namespace {

// Waits for the shell's ready mark (30 s at most), then answers with the page's start marks.
constexpr const char* start_marks_script = R"(
  const mark = 'brivet:shell-ready';
  const deadline = performance.now() + 30000;
  while (performance.getEntriesByName(mark).length === 0 && performance.now() < deadline)
    await new Promise((resolve) => setTimeout(resolve, 20));
  const paint = performance.getEntriesByName('first-contentful-paint')[0];
  const ready = performance.getEntriesByName(mark)[0];
  return JSON.stringify({ timeOrigin: performance.timeOrigin, firstContentfulPaint: paint ? paint.startTime : null,
                          readyAt: ready ? ready.startTime : null });
)";

struct StartReport {
    std::string path;
    gulong handler = 0;
};

void write_marks(GObject* view, GAsyncResult* result, gpointer data) {
    auto* report = static_cast<StartReport*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (value == nullptr) {
        log::module("testing")->warn("start report: {}", error->message);
        g_error_free(error);
    } else {
        char* marks = jsc_value_to_string(value);
        if (auto written = files::write_atomic(report->path, marks); !written) {
            log::module("testing")->warn("start report: could not write {}", report->path);
        }
        g_free(marks);
        g_object_unref(value);
    }
    delete report;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    auto* report = static_cast<StartReport*>(data);
    g_signal_handler_disconnect(view, report->handler);
    webkit_web_view_call_async_javascript_function(view, start_marks_script, -1, nullptr, nullptr, nullptr, nullptr,
                                                   write_marks, report);
}

}  // namespace

void register_start_report(Lifecycle& lifecycle) {
    const char* path = std::getenv("BRIVET_E2E_START_REPORT");
    if (path == nullptr || *path == '\0') return;
    lifecycle.on_start("start report", Lifecycle::Phase::AfterPage, [path = std::string(path)](CommandContext&) {
        WebKitWebView* view = host::shown_web_view();
        if (view == nullptr) {
            log::module("testing")->warn("start report: no window shows the page");
            return;
        }
        auto* report = new StartReport{path};
        report->handler = g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), report);
    });
}

}  // namespace brivet
