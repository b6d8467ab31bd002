#include "host/file_dialogs.hpp"

#include <gtk/gtk.h>

#include <future>

namespace brivet::host {
namespace {

struct DialogRequest {
    std::string title;
    GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
    std::string filter_name;
    std::string extension;
    std::optional<std::filesystem::path> start_folder;
    std::promise<FileChoice> answer;
};

// The window the dialog belongs to: the first one showing.
GtkWindow* visible_window() {
    GList* windows = gtk_window_list_toplevels();
    GtkWindow* found = nullptr;
    for (GList* item = windows; item; item = item->next) {
        if (gtk_widget_get_visible(GTK_WIDGET(item->data))) {
            found = GTK_WINDOW(item->data);
            break;
        }
    }
    g_list_free(windows);
    return found;
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* request = static_cast<DialogRequest*>(data);
    FileChoice choice;
    if (response == GTK_RESPONSE_ACCEPT) {
        GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
        char* path = file ? g_file_get_path(file) : nullptr;
        choice.kind = path ? FileChoice::Kind::Chosen : FileChoice::Kind::NotLocal;
        if (path) choice.path = path;
        g_free(path);
        if (file) g_object_unref(file);
    }
    request->answer.set_value(std::move(choice));
    delete request;
    g_object_unref(dialog);
}

gboolean show_dialog(gpointer data) {
    auto* request = static_cast<DialogRequest*>(data);
    bool folder = request->action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        request->title.c_str(), visible_window(), request->action, folder ? "_Select" : "_Open", "_Cancel");
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    if (!request->extension.empty()) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, request->filter_name.c_str());
        gtk_file_filter_add_pattern(filter, ("*." + request->extension).c_str());
        gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
    }
    if (request->start_folder) {
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), request->start_folder->c_str());
    }
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), request);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    return G_SOURCE_REMOVE;
}

FileChoice run_on_main_thread(DialogRequest* request) {
    auto answer = request->answer.get_future();
    g_main_context_invoke(nullptr, show_dialog, request);
    return answer.get();
}

}  // namespace

FileChoice choose_folder(const std::string& title) {
    auto* request = new DialogRequest{title, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "", "", std::nullopt, {}};
    return run_on_main_thread(request);
}

FileChoice choose_file(const std::string& title, const std::string& filter_name, const std::string& extension,
                       const std::optional<std::filesystem::path>& start_folder) {
    auto* request = new DialogRequest{title, GTK_FILE_CHOOSER_ACTION_OPEN, filter_name, extension, start_folder, {}};
    return run_on_main_thread(request);
}

}  // namespace brivet::host
