/*
 * Waits for the shown web view to finish a load, runs a script in the page that collects its
 * timing marks, and writes the returned JSON to a file. One heap-allocated report carries the path
 * and mark names along: report_start_marks creates it, on_load_changed passes it on, write_marks
 * deletes it. Failures after the signal is connected are only logged, as the caller has returned
 * by then.
 */
#include "host/start_report.hpp"

#include <spdlog/spdlog.h>
#include <webkit2/webkit2.h>

#include "host/shown_web_view.hpp"
#include "platform/files.hpp"
#include "platform/log.hpp"

namespace brivet::host {
namespace {

// Runs as the body of an async function with `mark` and `shown` as its arguments. A wait that
// times out does not throw: if ready is seen at 1200 ms and the shown mark never comes, the script
// returns near 4200 ms with shownAt null.
constexpr const char* start_marks_script = R"(
  const waitFor = async (name, ms) => {
    const deadline = performance.now() + ms;
    while (performance.getEntriesByName(name).length === 0 && performance.now() < deadline)
      await new Promise((resolve) => setTimeout(resolve, 20));
  };
  await waitFor(mark, 30000);
  // The shown mark follows soon after ready, or never: the window may open on no conversation.
  await waitFor(shown, 3000);
  const at = (name) => performance.getEntriesByName(name)[0]?.startTime ?? null;
  return JSON.stringify({ timeOrigin: performance.timeOrigin, firstContentfulPaint: at('first-contentful-paint'),
                          readyAt: at(mark), shownAt: at(shown) });
)";

struct StartReport {
    std::string path;
    std::string ready_mark;
    std::string shown_mark;
    gulong handler = 0;
};

void write_marks(GObject* view, GAsyncResult* result, gpointer data) {
    auto* report = static_cast<StartReport*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    // Null means the call failed and `error` is set; otherwise the value is owned here and needs
    // its unref.
    if (value == nullptr) {
        log::module("host")->warn("start report: {}", error->message);
        g_error_free(error);
    } else {
        char* marks = jsc_value_to_string(value);
        if (auto written = files::write_atomic(report->path, marks); !written) {
            log::module("host")->warn("start report: could not write {}", report->path);
        }
        g_free(marks);
        g_object_unref(value);
    }
    delete report;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    auto* report = static_cast<StartReport*>(data);
    // Disconnected at the first finished load: a later one would start a second script on a report
    // that write_marks deletes.
    g_signal_handler_disconnect(view, report->handler);
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&arguments, "{sv}", "mark", g_variant_new_string(report->ready_mark.c_str()));
    g_variant_builder_add(&arguments, "{sv}", "shown", g_variant_new_string(report->shown_mark.c_str()));
    webkit_web_view_call_async_javascript_function(view, start_marks_script, -1, g_variant_builder_end(&arguments),
                                                   nullptr, nullptr, nullptr, write_marks, report);
}

}  // namespace

Result<void> report_start_marks(const std::string& path, const std::string& ready_mark, const std::string& shown_mark) {
    WebKitWebView* view = shown_web_view();
    if (view == nullptr) return fail("No window shows the page.");
    auto* report = new StartReport{path, ready_mark, shown_mark};
    report->handler = g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), report);
    return {};
}

}  // namespace brivet::host
