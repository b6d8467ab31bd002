#include "host/window_host.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <mutex>
#include <tuple>
#include <vector>

#include "app/app_scheme.hpp"
#include "app/asset_table.hpp"
#include "app/config.hpp"
#include "app/dispatcher.hpp"
#include "common/json.hpp"
#include "common/json_reader.hpp"
#include "common/json_writer.hpp"
#include "host/bridge_script.hpp"
#include "host/desktop_colour_scheme.hpp"
#include "host/page_messages.hpp"
#include "platform/crypto.hpp"
#include "platform/files.hpp"
#include "platform/log.hpp"

#include <spdlog/spdlog.h>

namespace brivet::host {
namespace {

// GTK signals take untyped callbacks; a capture-free lambda converts to one.
template <class Function>
GCallback signal_callback(Function* function) {
    return reinterpret_cast<GCallback>(function);
}

void run_task_on_main(std::function<void()> task) {
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(task)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Messages for the page (events and channel messages), delivered in the order
// they were queued, batched into one script per main-loop turn. Each carries
// the page load it belongs to, so nothing reaches a later page.
class Outbox : public std::enable_shared_from_this<Outbox> {
public:
    struct Item {
        std::uint64_t page;
        std::string entry;  // ["e","name",payload] or ["c",id,payload]
    };

    std::uint64_t current_page() const { return page_.load(); }

    // Main thread, when a new page commits in "main".
    void next_page() {
        std::lock_guard lock(mutex_);
        page_.fetch_add(1);
    }

    void attach(WebKitWebView* view) { view_ = view; }
    void detach() {
        std::lock_guard lock(mutex_);
        view_ = nullptr;
        closed_ = true;
    }

    Result<void> post(std::uint64_t page, std::string entry) {
        bool schedule = false;
        {
            std::lock_guard lock(mutex_);
            if (closed_ || page != page_.load()) return fail("The page that opened this channel is gone.");
            items_.push_back({page, std::move(entry)});
            schedule = !flush_scheduled_;
            flush_scheduled_ = true;
        }
        if (schedule) {
            run_task_on_main([self = shared_from_this()] { self->flush(); });
        }
        return {};
    }

    void post_event(std::string_view event, const Json& payload) {
        std::string entry = "[\"e\"," + json::quote(event) + "," + json::write(payload) + "]";
        (void)post(current_page(), std::move(entry));
    }

private:
    void flush() {
        std::vector<Item> items;
        WebKitWebView* view;
        {
            std::lock_guard lock(mutex_);
            items.swap(items_);
            flush_scheduled_ = false;
            view = view_;
        }
        if (!view) return;
        // Exactly this shape, a global's method called with one literal, is
        // read by JavaScriptCore's JSON reader instead of being compiled as
        // code: several times faster for large values.
        std::string script = "__brivetHost.deliver([";
        bool first = true;
        for (auto& item : items) {
            if (item.page != page_.load()) continue;
            if (!first) script += ',';
            first = false;
            script += item.entry;
        }
        if (first) return;
        script += "])";
        webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    }

    mutable std::mutex mutex_;
    std::atomic<std::uint64_t> page_{0};
    std::vector<Item> items_;
    bool flush_scheduled_ = false;
    bool closed_ = false;
    WebKitWebView* view_ = nullptr;
};

class PageChannel final : public Channel {
public:
    PageChannel(std::shared_ptr<Outbox> outbox, std::uint64_t page, std::string id)
        : outbox_(std::move(outbox)), page_(page), entry_prefix_("[\"c\"," + json::quote(id) + ",") {}

    Result<void> send(const Json& message) override {
        return outbox_->post(page_, entry_prefix_ + json::write(message) + "]");
    }

private:
    std::shared_ptr<Outbox> outbox_;
    std::uint64_t page_;
    std::string entry_prefix_;
};

class PageChannels final : public ChannelSource {
public:
    PageChannels(std::shared_ptr<Outbox> outbox, std::uint64_t page) : outbox_(std::move(outbox)), page_(page) {}
    std::shared_ptr<Channel> open(std::string id) const override {
        return std::make_shared<PageChannel>(outbox_, page_, std::move(id));
    }

private:
    std::shared_ptr<Outbox> outbox_;
    std::uint64_t page_;
};

// Holds the page's pending promise; answers it once, on the main thread.
class PageResponder final : public Responder {
public:
    PageResponder(WebKitScriptMessageReply* reply, JSCContext* context, std::shared_ptr<Outbox> outbox,
                  std::uint64_t page, std::uint64_t call_id)
        : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))),
          outbox_(std::move(outbox)), page_(page), call_id_(call_id) {}
    ~PageResponder() override {
        if (!answered_) answer(fail("Brivet could not finish this request because of an internal error."));
    }

    void answer(Result<Json> outcome) override {
        if (answered_) return;
        answered_ = true;
        PageAnswer written(call_id_, outcome);
        // A large answer goes ahead through the outbox, in order with the
        // call's channel messages; the reply then only closes WebKit's side.
        std::optional<std::string> text;
        if (written.travels_in_script()) {
            (void)outbox_->post(page_, written.take_entry());
        } else {
            text = written.reply_text();
        }
        WebKitScriptMessageReply* reply = reply_;
        JSCContext* context = context_;
        run_task_on_main([reply, context, text = std::move(text)] {
            JSCValue* value = text ? jsc_value_new_string(context, text->c_str()) : jsc_value_new_null(context);
            webkit_script_message_reply_return_value(reply, value);
            g_object_unref(value);
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    }

private:
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
    std::shared_ptr<Outbox> outbox_;
    std::uint64_t page_;
    std::uint64_t call_id_;
    bool answered_ = false;
};

// Main thread: a message that is not a call of this window's own page.
void refuse(WebKitScriptMessageReply* reply, JSCValue* message) {
    std::string text = PageAnswer(0, fail("Brivet commands are only available to the Brivet interface.")).reply_text();
    JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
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

bool is_own_page(const char* uri) {
    return uri && std::string_view(uri).starts_with(std::string(app_origin) + "/");
}

class GtkWindowHost final : public WindowHost {
public:
    GtkWindowHost(const AssetTable& assets, HostSettings settings)
        : assets_(assets), settings_(std::move(settings)), token_(crypto::uuid_v4() + crypto::uuid_v4()),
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

    void quit() override { gtk_main_quit(); }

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

        webkit_web_context_register_uri_scheme(
            context_, std::string(app_scheme).c_str(),
            [](WebKitURISchemeRequest* request, gpointer self) {
                static_cast<GtkWindowHost*>(self)->serve(request);
            },
            this, nullptr);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
        webkit_security_manager_register_uri_scheme_as_secure(security, std::string(app_scheme).c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(app_scheme).c_str());

        if (settings_.automation) {
            webkit_web_context_set_automation_allowed(context_, TRUE);
            g_signal_connect(context_, "automation-started", signal_callback(+[](WebKitWebContext*,
                                                                               WebKitAutomationSession* session,
                                                                               gpointer self) {
                                 WebKitApplicationInfo* info = webkit_application_info_new();
                                 webkit_application_info_set_name(info, std::string(config::product_name).c_str());
                                 auto [major, minor, micro] = version_numbers(config::version);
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

    void build_view() {
        content_ = webkit_user_content_manager_new();
        std::string script(bridge_script);
        script.replace(script.find("@BRIVET_BRIDGE_TOKEN@"), std::string_view("@BRIVET_BRIDGE_TOKEN@").size(), token_);
        WebKitUserScript* user_script =
            webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content_, user_script);
        webkit_user_script_unref(user_script);
        g_signal_connect(content_, "script-message-with-reply-received::brivet",
                         signal_callback(+[](WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                        gpointer self) -> gboolean {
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

        const auto& window = config::main_window;
        GdkRGBA background{window.red / 255.0, window.green / 255.0, window.blue / 255.0, 1.0};
        webkit_web_view_set_background_color(view_, &background);

        g_signal_connect(view_, "decide-policy", signal_callback(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                                                WebKitPolicyDecisionType type, gpointer self) {
                             return static_cast<GtkWindowHost*>(self)->decide(decision, type);
                         }),
                         this);
        // New windows are never opened; links meant for one go to the browser above.
        g_signal_connect(view_, "create", signal_callback(+[](WebKitWebView*, WebKitNavigationAction*, gpointer)
                                                         -> GtkWidget* { return nullptr; }),
                         nullptr);
        g_signal_connect(view_, "load-changed", signal_callback(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                             if (event == WEBKIT_LOAD_COMMITTED) static_cast<GtkWindowHost*>(self)->outbox_->next_page();
                         }),
                         this);
        // The WebDriver closes the window this way when a session ends.
        g_signal_connect(view_, "close", signal_callback(+[](WebKitWebView*, gpointer self) {
                             auto* host = static_cast<GtkWindowHost*>(self);
                             if (host->window_) gtk_widget_destroy(host->window_);
                         }),
                         this);
    }

    void build_window() {
        const auto& config = config::main_window;
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(window_), std::string(config.title).c_str());
        gtk_window_set_default_size(GTK_WINDOW(window_), config.width, config.height);
        GdkGeometry hints{};
        hints.min_width = config.min_width;
        hints.min_height = config.min_height;
        gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);

        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_box_pack_start(GTK_BOX(box), build_menu(), FALSE, FALSE, 0);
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

    GtkWidget* build_menu() {
        GtkWidget* bar = gtk_menu_bar_new();
        GtkAccelGroup* accelerators = gtk_accel_group_new();
        gtk_window_add_accel_group(GTK_WINDOW(window_), accelerators);

        auto submenu = [&](const char* title) {
            GtkWidget* item = gtk_menu_item_new_with_mnemonic(title);
            GtkWidget* menu = gtk_menu_new();
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), menu);
            gtk_menu_shell_append(GTK_MENU_SHELL(bar), item);
            return menu;
        };
        auto entry = [&](GtkWidget* menu, const char* label, GCallback callback) {
            GtkWidget* item = gtk_menu_item_new_with_mnemonic(label);
            g_signal_connect(item, "activate", callback, this);
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
            return item;
        };
        auto editing = [&](GtkWidget* menu, const char* label, const char* command) {
            GtkWidget* item = gtk_menu_item_new_with_mnemonic(label);
            g_object_set_data(G_OBJECT(item), "brivet-editing-command", const_cast<char*>(command));
            g_signal_connect(item, "activate", signal_callback(+[](GtkMenuItem* item, gpointer self) {
                                 auto* host = static_cast<GtkWindowHost*>(self);
                                 auto* command = static_cast<const char*>(
                                     g_object_get_data(G_OBJECT(item), "brivet-editing-command"));
                                 if (host->view_) webkit_web_view_execute_editing_command(host->view_, command);
                             }),
                             this);
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
        };

        GtkWidget* file = submenu("_File");
        entry(file, "_Close Window", signal_callback(+[](GtkMenuItem*, gpointer self) {
                  auto* host = static_cast<GtkWindowHost*>(self);
                  if (host->window_) gtk_window_close(GTK_WINDOW(host->window_));
              }));
        GtkWidget* quit = entry(file, "_Quit", signal_callback(+[](GtkMenuItem*, gpointer self) {
                                    static_cast<GtkWindowHost*>(self)->quit();
                                }));
        // Only Quit has a shortcut: every other key combination belongs to the page.
        gtk_widget_add_accelerator(quit, "activate", accelerators, GDK_KEY_q, GDK_CONTROL_MASK, GTK_ACCEL_VISIBLE);

        GtkWidget* edit = submenu("_Edit");
        editing(edit, "_Undo", WEBKIT_EDITING_COMMAND_UNDO);
        editing(edit, "_Redo", WEBKIT_EDITING_COMMAND_REDO);
        gtk_menu_shell_append(GTK_MENU_SHELL(edit), gtk_separator_menu_item_new());
        editing(edit, "Cu_t", WEBKIT_EDITING_COMMAND_CUT);
        editing(edit, "_Copy", WEBKIT_EDITING_COMMAND_COPY);
        editing(edit, "_Paste", WEBKIT_EDITING_COMMAND_PASTE);
        editing(edit, "Select _All", WEBKIT_EDITING_COMMAND_SELECT_ALL);

        GtkWidget* view = submenu("_View");
        entry(view, "Toggle _Full Screen", signal_callback(+[](GtkMenuItem*, gpointer self) {
                  auto* host = static_cast<GtkWindowHost*>(self);
                  if (!host->window_) return;
                  GdkWindow* surface = gtk_widget_get_window(host->window_);
                  bool full = surface && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_FULLSCREEN);
                  if (full) {
                      gtk_window_unfullscreen(GTK_WINDOW(host->window_));
                  } else {
                      gtk_window_fullscreen(GTK_WINDOW(host->window_));
                  }
              }));

        GtkWidget* window = submenu("_Window");
        entry(window, "_Minimize", signal_callback(+[](GtkMenuItem*, gpointer self) {
                  auto* host = static_cast<GtkWindowHost*>(self);
                  if (host->window_) gtk_window_iconify(GTK_WINDOW(host->window_));
              }));
        return bar;
    }

    void serve(WebKitURISchemeRequest* request) {
        SchemeUri uri = split_scheme_uri(webkit_uri_scheme_request_get_uri(request));
        SchemeResponse response = uri.host == "media"
                                      ? media_scheme_response(settings_.data_dir / "media", uri.path)
                                      : app_scheme_response(assets_, uri.path);
        std::string_view body = response.bytes();
        GBytes* bytes = response.body ? g_bytes_new_static(body.data(), body.size())
                                      : g_bytes_new(body.data(), body.size());
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        g_bytes_unref(bytes);
        WebKitURISchemeResponse* reply = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
        webkit_uri_scheme_response_set_status(reply, static_cast<guint>(response.status), nullptr);
        if (!response.headers.empty()) {
            SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
            for (const auto& [name, value] : response.headers) {
                soup_message_headers_append(headers, name.c_str(), value.c_str());
                if (name == "Content-Type") webkit_uri_scheme_response_set_content_type(reply, value.c_str());
            }
            webkit_uri_scheme_response_set_http_headers(reply, headers);
        }
        webkit_uri_scheme_request_finish_with_response(request, reply);
        g_object_unref(reply);
        g_object_unref(stream);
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
        if (!view_ || !is_own_page(webkit_web_view_get_uri(view_)) || !jsc_value_is_string(message)) {
            refuse(reply, message);
            return;
        }
        char* raw = jsc_value_to_string(message);
        auto page_call = read_page_call(raw ? raw : "", token_);
        g_free(raw);
        if (!page_call) {
            refuse(reply, message);
            return;
        }
        std::uint64_t page = outbox_->current_page();
        CommandCall call;
        call.name = std::move(page_call->name);
        call.arguments = std::move(page_call->arguments);
        call.channels = std::make_shared<PageChannels>(outbox_, page);
        call.responder =
            std::make_unique<PageResponder>(reply, jsc_value_get_context(message), outbox_, page, page_call->id);
        if (handler_) {
            handler_(std::move(call));
        } else {
            call.responder->answer(fail("Command " + call.name + " not found"));
        }
    }

    const AssetTable& assets_;
    HostSettings settings_;
    std::string token_;
    std::shared_ptr<Outbox> outbox_;
    std::function<void(CommandCall)> handler_;
    std::function<void()> on_ready_;
    WebKitWebContext* context_ = nullptr;
    WebKitUserContentManager* content_ = nullptr;
    WebKitWebView* view_ = nullptr;
    GtkWidget* window_ = nullptr;
};

}  // namespace

bool open_display(int& argc, char**& argv) { return gtk_init_check(&argc, &argv); }

std::unique_ptr<WindowHost> WindowHost::create(const AssetTable& assets, HostSettings settings) {
    return std::make_unique<GtkWindowHost>(assets, std::move(settings));
}

}  // namespace brivet::host
