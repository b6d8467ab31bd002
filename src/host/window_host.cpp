#include "host/window_host.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <tuple>
#include <vector>

#include "common/json.hpp"
#include "common/json_reader.hpp"
#include "common/json_writer.hpp"
#include "host/bridge_script.hpp"
#include "host/desktop_colour_scheme.hpp"
#include "host/desktop_font.hpp"
#include "host/file_drops.hpp"
#include "host/main_thread.hpp"
#include "host/menu.hpp"
#include "host/page_bridge.hpp"
#include "host/scheme_plumbing.hpp"
#include "host/serial_worker.hpp"
#include "ipc/dispatcher.hpp"
#include "platform/crypto.hpp"
#include "platform/files.hpp"
#include "platform/log.hpp"

#include <spdlog/spdlog.h>

namespace brivet::host {
namespace {

// Whether the web process paints on the processor, as choose_painting sets it
// (or the person did before the start).
bool paints_on_processor() {
    const char* value = ::getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING");
    return value != nullptr && std::string_view(value) == "1";
}

std::tuple<guint64, guint64, guint64> version_numbers(std::string_view version) {
    guint64 parts[3] = {0, 0, 0};
    std::size_t index = 0;
    for (char c : version) {
        if (c == '.') {
            if (++index == 3) break;
        } else if (c >= '0' && c <= '9') {
            parts[index] = parts[index] * 10 + static_cast<guint64>(c - '0');
        }
    }
    return {parts[0], parts[1], parts[2]};
}

class GtkWindowHost final : public WindowHost, private MenuTarget {
public:
    explicit GtkWindowHost(HostSettings settings)
        : settings_(std::move(settings)),
          token_(crypto::uuid_v4() + crypto::uuid_v4()),
          outbox_(std::make_shared<Outbox>()) {
        build_context();
        build_view();
        build_window();
        follow_desktop_colour_scheme();
    }

    ~GtkWindowHost() override {
        outbox_->detach();
        if (context_) g_object_unref(context_);
    }

    void set_command_handler(std::function<void(CommandCall)> handler) override { handler_ = std::move(handler); }

    void navigate_main(std::string_view url) override {
        if (view_) webkit_web_view_load_uri(view_, std::string(url).c_str());
    }

    void run(std::function<void()> on_ready) override {
        on_ready_ = std::move(on_ready);
        g_idle_add_full(
            G_PRIORITY_HIGH,
            [](gpointer self) -> gboolean {
                static_cast<GtkWindowHost*>(self)->on_ready_();
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
        gtk_main();
    }

    // From the menu or any thread: the loop ends in its next turn, so a
    // command that asked for it still answers first.
    void quit() override {
        run_task_on_main_later([] {
            if (gtk_main_level() > 0) gtk_main_quit();
        });
    }
    const std::vector<std::string>& arguments() const override { return settings_.arguments; }
    GtkWidget* menu_window() override { return window_; }
    WebKitWebView* menu_view() override { return view_; }

    void emit(std::string_view event, const Json& payload) override { outbox_->post_event(event, payload); }

    void show_main_window() override {
        run_task_on_main([this] {
            if (!window_) return;
            gtk_widget_show(window_);
            gtk_window_deiconify(GTK_WINDOW(window_));
            gtk_window_present(GTK_WINDOW(window_));
            if (view_) gtk_widget_grab_focus(GTK_WIDGET(view_));
        });
    }

    void run_on_main(std::function<void()> task) override { run_task_on_main(std::move(task)); }

private:
    void build_context() {
        auto webview_data = settings_.data_dir / "webview";
        auto webview_cache = settings_.cache_dir / "webview";
        for (const auto& dir : {webview_data, webview_cache}) {
            if (auto made = files::create_private_dirs(dir); !made) {
                log::module("host")->warn("webview storage: {}", made.error());
            }
        }
        // A persistent store, so local storage and IndexedDB survive restarts.
        WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
            "base-data-directory", webview_data.c_str(), "base-cache-directory", webview_cache.c_str(), nullptr);
        context_ = webkit_web_context_new_with_website_data_manager(manager);
        g_object_unref(manager);
        // One page served from the program itself, never navigated away from:
        // the memory and page caches a browser keeps would only hold memory.
        webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

        webkit_web_context_register_uri_scheme(
            context_, settings_.scheme.c_str(),
            [](WebKitURISchemeRequest* request, gpointer self) {
                auto* host = static_cast<GtkWindowHost*>(self);
                SchemeResponse response;
                if (host->settings_.serve_scheme) {
                    response = host->settings_.serve_scheme(webkit_uri_scheme_request_get_uri(request));
                }
                finish_scheme_request(request, std::move(response));
            },
            this, nullptr);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
        webkit_security_manager_register_uri_scheme_as_secure(security, settings_.scheme.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, settings_.scheme.c_str());

        if (settings_.automation) {
            webkit_web_context_set_automation_allowed(context_, TRUE);
            g_signal_connect(context_, "automation-started",
                             signal_callback(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                                 WebKitApplicationInfo* info = webkit_application_info_new();
                                 auto* host = static_cast<GtkWindowHost*>(self);
                                 webkit_application_info_set_name(info,
                                                                  std::string(host->settings_.product_name).c_str());
                                 auto [major, minor, micro] = version_numbers(host->settings_.version);
                                 webkit_application_info_set_version(info, major, minor, micro);
                                 webkit_automation_session_set_application_info(session, info);
                                 webkit_application_info_unref(info);
                                 g_signal_connect(session, "create-web-view",
                                                  signal_callback(+[](WebKitAutomationSession*, gpointer host) {
                                                      return static_cast<GtkWindowHost*>(host)->view_;
                                                  }),
                                                  self);
                             }),
                             this);
        }
    }

    // A script the page runs before its own, in the top frame only.
    void add_start_script(const std::string& source) {
        if (source.empty()) return;
        WebKitUserScript* script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content_, script);
        webkit_user_script_unref(script);
    }

    void build_view() {
        content_ = webkit_user_content_manager_new();
        std::string script(bridge_script);
        script.replace(script.find("@BRIVET_BRIDGE_TOKEN@"), std::string_view("@BRIVET_BRIDGE_TOKEN@").size(), token_);
        add_start_script(script);
        add_start_script(current_desktop_font_script());
        if (paints_on_processor()) {
            // The page's style sheet draws cheaper shadows then: on the
            // processor a soft shadow is a blur of its whole area on every
            // paint (a dialog's cost 200 ms a frame).
            add_start_script("document.documentElement.dataset.painting = 'processor';");
        }
        g_signal_connect(content_, "script-message-with-reply-received::brivet",
                         signal_callback(+[](WebKitUserContentManager*, JSCValue* message,
                                             WebKitScriptMessageReply* reply, gpointer self) -> gboolean {
                             static_cast<GtkWindowHost*>(self)->receive(message, reply);
                             return TRUE;
                         }),
                         this);
        webkit_user_content_manager_register_script_message_handler_with_reply(content_, "brivet", nullptr);

        WebKitSettings* web_settings = webkit_settings_new();
        webkit_settings_set_enable_developer_extras(web_settings, FALSE);
        view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                             content_, "settings", web_settings, "is-controlled-by-automation",
                                             settings_.automation ? TRUE : FALSE, nullptr));
        g_object_unref(web_settings);
        g_object_unref(content_);
        outbox_->attach(view_);

        const auto& window = settings_.window;
        GdkRGBA background{window.red / 255.0, window.green / 255.0, window.blue / 255.0, 1.0};
        webkit_web_view_set_background_color(view_, &background);

        g_signal_connect(
            view_, "decide-policy",
            signal_callback(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                gpointer self) { return static_cast<GtkWindowHost*>(self)->decide(decision, type); }),
            this);
        // New windows are never opened; links meant for one go to the browser above.
        g_signal_connect(
            view_, "create",
            signal_callback(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }),
            nullptr);
        g_signal_connect(view_, "load-changed",
                         signal_callback(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                             if (event == WEBKIT_LOAD_COMMITTED)
                                 static_cast<GtkWindowHost*>(self)->outbox_->next_page();
                         }),
                         this);
        follow_file_drags();
        // The WebDriver closes the window this way when a session ends.
        g_signal_connect(view_, "close", signal_callback(+[](WebKitWebView*, gpointer self) {
                             auto* host = static_cast<GtkWindowHost*>(self);
                             if (host->window_) gtk_widget_destroy(host->window_);
                         }),
                         this);
    }

    // Files dragged from the desktop. The webview asks for the drag's data
    // itself while the pointer moves; its URI list gives the paths. Every
    // handler returns FALSE, so the page still gets its own drag events.
    void follow_file_drags() {
        g_signal_connect(
            view_, "drag-motion",
            signal_callback(+[](GtkWidget*, GdkDragContext* context, gint x, gint y, guint, gpointer self) -> gboolean {
                auto* host = static_cast<GtkWindowHost*>(self);
                if (context != host->drag_context_) host->start_drag(context);
                if (host->drag_entered_) host->emit_drag(DragStep::Over, x, y);
                return FALSE;
            }),
            this);
        g_signal_connect(
            view_, "drag-data-received",
            signal_callback(+[](GtkWidget*, GdkDragContext* context, gint x, gint y, GtkSelectionData* data, guint,
                                guint, gpointer self) {
                auto* host = static_cast<GtkWindowHost*>(self);
                gchar* target = gdk_atom_name(gtk_selection_data_get_target(data));
                bool uri_list = target && std::string_view(target) == "text/uri-list";
                g_free(target);
                gint length = 0;
                const guchar* bytes = gtk_selection_data_get_data_with_length(data, &length);
                if (!uri_list || !bytes || length <= 0) return;
                if (context != host->drag_context_) host->start_drag(context);
                host->drag_paths_ = paths_from_uri_list({reinterpret_cast<const char*>(bytes), std::size_t(length)});
                if (!host->drag_entered_ && !host->drag_paths_.empty()) {
                    host->drag_entered_ = true;
                    host->emit_drag(DragStep::Enter, x, y);
                }
            }),
            this);
        // GTK reports a leave before every drop too: the leave is told only
        // when no drop follows it in the same turn.
        g_signal_connect(view_, "drag-leave", signal_callback(+[](GtkWidget*, GdkDragContext*, guint, gpointer self) {
                             auto* host = static_cast<GtkWindowHost*>(self);
                             std::uint64_t generation = ++host->drag_generation_;
                             run_task_on_main_later([host, generation] {
                                 if (generation != host->drag_generation_ || !host->drag_entered_) return;
                                 host->emit_drag(DragStep::Leave, 0, 0);
                                 host->start_drag(nullptr);
                             });
                         }),
                         this);
        g_signal_connect(
            view_, "drag-drop",
            signal_callback(+[](GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer self) -> gboolean {
                auto* host = static_cast<GtkWindowHost*>(self);
                ++host->drag_generation_;
                if (host->drag_entered_) host->emit_drag(DragStep::Drop, x, y);
                host->start_drag(nullptr);
                return FALSE;
            }),
            this);
    }

    void start_drag(GdkDragContext* context) {
        drag_context_ = context;
        drag_paths_.clear();
        drag_entered_ = false;
    }

    // Widget pixels become the page's CSS pixels.
    void emit_drag(DragStep step, gint x, gint y) {
        double zoom = view_ ? webkit_web_view_get_zoom_level(view_) : 1.0;
        if (zoom <= 0) zoom = 1.0;
        emit(file_drop_event, file_drag_payload({step, drag_paths_, x / zoom, y / zoom}));
    }

    void build_window() {
        const auto& config = settings_.window;
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(window_), std::string(config.title).c_str());
        gtk_window_set_default_size(GTK_WINDOW(window_), config.width, config.height);
        GdkGeometry hints{};
        hints.min_width = config.min_width;
        hints.min_height = config.min_height;
        gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);

        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_box_pack_start(GTK_BOX(box), build_menu_bar(*this), FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(view_), TRUE, TRUE, 0);
        gtk_container_add(GTK_CONTAINER(window_), box);

        g_signal_connect(window_, "destroy", signal_callback(+[](GtkWidget*, gpointer self) {
                             auto* host = static_cast<GtkWindowHost*>(self);
                             host->outbox_->detach();
                             host->window_ = nullptr;
                             host->view_ = nullptr;
                             gtk_main_quit();
                         }),
                         this);
        gtk_widget_show_all(window_);
        gtk_widget_grab_focus(GTK_WIDGET(view_));
    }

    bool is_own_page(const char* uri) const {
        return uri && std::string_view(uri).starts_with(settings_.page_origin + "/");
    }

    gboolean decide(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
            type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            return FALSE;
        }
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        std::string_view target = uri ? uri : "";
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
            (is_own_page(uri) || target == "about:blank" || target == "about:srcdoc")) {
            webkit_policy_decision_use(decision);
            return TRUE;
        }
        // Leaving the application's origin is never allowed in the window;
        // https links a person clicked open in the browser instead.
        if (target.starts_with("https://") && webkit_navigation_action_is_user_gesture(action) &&
            settings_.open_external) {
            settings_.open_external(std::string(target));
        }
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    void receive(JSCValue* message, WebKitScriptMessageReply* reply) {
        JSCContext* context = jsc_value_get_context(message);
        if (!view_ || !is_own_page(webkit_web_view_get_uri(view_)) || !jsc_value_is_string(message)) {
            refuse(reply, context);
            return;
        }
        char* raw = jsc_value_to_string(message);
        std::string text = raw ? raw : "";
        g_free(raw);
        std::uint64_t page = outbox_->current_page();
        // The pieces of a large call: kept until the last one completes it.
        if (page != pieces_page_) call_pieces_.clear();
        pieces_page_ = page;
        if (!text.empty() && (text.front() == 'p' || text.front() == 'P')) {
            if (std::string_view(text).substr(1, token_.size()) != token_) {
                call_pieces_.clear();
                refuse(reply, context);
                return;
            }
            call_pieces_.append(text, 1 + token_.size());
            if (text.front() == 'p') {
                JSCValue* none = jsc_value_new_null(context);
                webkit_script_message_reply_return_value(reply, none);
                g_object_unref(none);
                return;
            }
            text = std::move(call_pieces_);
            call_pieces_.clear();
        }
        if (text.size() <= inline_call_limit && calls_being_read_ == 0) {
            auto held = std::make_shared<MessageReply>(reply, context);
            dispatch(read_page_call(text, token_), held, page);
            held->close();
            return;
        }
        // A large call is read on the reader's thread, not this one. Calls
        // keep their order: one that arrives meanwhile waits its turn. The
        // handler has returned by the time it is dispatched, so the call is
        // answered through the outbox; only WebKit's reply is kept, handed
        // on rather than copied: its last reference must go on this thread,
        // never on the reader's.
        ++calls_being_read_;
        auto held = std::make_shared<MessageReply>(reply, nullptr);
        call_reader_.post([this, text = std::move(text), held = std::move(held), page]() mutable {
            auto page_call = std::make_shared<std::optional<PageCall>>(read_page_call(text, token_));
            run_task_on_main([this, page_call, held = std::move(held), page] {
                --calls_being_read_;
                dispatch(std::move(*page_call), held, page);
                held->close();
            });
        });
    }

    // Main thread.
    void dispatch(std::optional<PageCall> page_call, const std::shared_ptr<MessageReply>& reply, std::uint64_t page) {
        if (!page_call) {
            reply->refuse();
            return;
        }
        CommandCall call;
        call.name = std::move(page_call->name);
        call.arguments = std::move(page_call->arguments);
        call.channels = std::make_shared<PageChannels>(outbox_, page);
        call.responder = std::make_unique<PageResponder>(reply, outbox_, page, page_call->id);
        if (handler_) {
            handler_(std::move(call));
        } else {
            call.responder->answer(fail("Command " + call.name + " not found"));
        }
    }

    // Longer call texts are read off this thread.
    static constexpr std::size_t inline_call_limit = 64 * 1024;

    HostSettings settings_;
    std::string token_;
    std::shared_ptr<Outbox> outbox_;
    std::size_t calls_being_read_ = 0;  // main thread
    std::string call_pieces_;           // main thread
    std::uint64_t pieces_page_ = 0;
    SerialWorker call_reader_;
    std::function<void(CommandCall)> handler_;
    std::function<void()> on_ready_;
    WebKitWebContext* context_ = nullptr;
    WebKitUserContentManager* content_ = nullptr;
    WebKitWebView* view_ = nullptr;
    GtkWidget* window_ = nullptr;
    // The drag in progress over the view (main thread); the context is only
    // compared, never dereferenced.
    GdkDragContext* drag_context_ = nullptr;
    std::vector<std::string> drag_paths_;
    bool drag_entered_ = false;
    std::uint64_t drag_generation_ = 0;
};

}  // namespace

bool open_display(int& argc, char**& argv) { return gtk_init_check(&argc, &argv); }

void choose_painting(const std::filesystem::path& render_nodes) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(render_nodes, error)) {
        if (entry.path().filename().string().starts_with("renderD")) return;
    }
    // Without a render node GL is Mesa's software rasterizer: painting through
    // it cost each scrolled frame of a long channel several times what painting
    // on the processor does, and held more memory. Compositing layers went
    // through it too, on every frame in which anything changed, and took more
    // of the processor than the page's own script; without composited layers
    // the page paints straight into the window. A value set by the person wins.
    ::setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
    ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
}

void choose_web_allocator() {
    // WebKit's own allocator returns freed memory to the system from a
    // background thread while holding the lock the page's allocations wait on:
    // a streaming panel or a freshly drawn list then stalled the page for
    // 50-90 ms at a time. The C library's allocator gives memory back in the
    // thread that frees it, in small steps. WebKit reads only whether the
    // variable is set; the page runs no script but the application's own.
    ::setenv("Malloc", "1", 0);
}

std::unique_ptr<WindowHost> WindowHost::create(HostSettings settings) {
    return std::make_unique<GtkWindowHost>(std::move(settings));
}

}  // namespace brivet::host
