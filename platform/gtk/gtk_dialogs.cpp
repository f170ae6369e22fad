#include "platform/gtk/gtk_dialogs.h"

#include "platform/gtk/gtk_portal.h"

namespace tarsel::platform::gtk {
namespace {

GtkMessageType messageType(AlertStyle style) {
  switch (style) {
    case AlertStyle::Warning:
      return GTK_MESSAGE_WARNING;
    case AlertStyle::Critical:
      return GTK_MESSAGE_ERROR;
    case AlertStyle::Informational:
      return GTK_MESSAGE_INFO;
  }
  return GTK_MESSAGE_WARNING;
}

GtkWidget* makeAlert(GtkWindow* parent, const AlertSpec& spec) {
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      messageType(spec.style), GTK_BUTTONS_NONE, "%s", spec.messageText.c_str());
  if (!spec.informativeText.empty())
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", spec.informativeText.c_str());
  if (spec.buttons.empty()) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), "_OK", 0);
  } else {
    for (size_t i = 0; i < spec.buttons.size(); ++i)
      gtk_dialog_add_button(GTK_DIALOG(dialog), spec.buttons[i].c_str(), static_cast<int>(i));
  }
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
  gtk_window_set_title(GTK_WINDOW(dialog), "");
  return dialog;
}

void freeTexts(GSList* texts) {
  g_slist_free_full(texts, g_free);
}

std::vector<std::string> chosenFiles(GtkFileChooser* chooser) {
  std::vector<std::string> chosen;
  Owned<GSList, freeTexts> files(gtk_file_chooser_get_filenames(chooser));
  for (GSList* l = files.get(); l; l = l->next)
    chosen.emplace_back(static_cast<char*>(l->data));
  return chosen;
}

// The local files among the URIs of the portal's answer, in its order.
std::vector<std::string> chosenFiles(GVariant* results) {
  std::vector<std::string> chosen;
  Owned<const gchar*, g_free> uris;
  const gchar** list = nullptr;
  if (!results || !g_variant_lookup(results, "uris", "^a&s", &list)) return chosen;
  uris.reset(list);
  for (const gchar** uri = list; *uri; ++uri) {
    OwnedText path(g_filename_from_uri(*uri, nullptr, nullptr));
    if (path) chosen.emplace_back(path.get());
  }
  return chosen;
}

constexpr const char* kFileChooser = "org.freedesktop.portal.FileChooser";

// The portal's dialogs have no title, as GTK's own have none here.
GVariant* chooserParameters(const std::string& parent, GVariant* options) {
  return g_variant_new("(ss@a{sv})", parent.c_str(), "", options);
}

// While the portal's dialog is modal for the window, the application's
// windows take no input, as under a dialog of its own.
class ModalGrab {
 public:
  ModalGrab() : widget_(gtk_invisible_new()) { gtk_grab_add(widget_); }
  ~ModalGrab() {
    gtk_grab_remove(widget_);
    gtk_widget_destroy(widget_);
  }
  ModalGrab(const ModalGrab&) = delete;
  ModalGrab& operator=(const ModalGrab&) = delete;

 private:
  GtkWidget* widget_;
};

constexpr int kAddResponse = 1;

// GTK's own open dialog. Where it may pick files, its "Add" button takes
// whatever is selected, a folder too, instead of opening it.
void beginOwnOpenPanel(Window& parent, const OpenPanelOptions& options,
                       std::function<void(std::optional<std::vector<std::string>>)> completion) {
  std::string prompt = options.prompt.empty() ? std::string("_Open") : "_" + options.prompt;
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      nullptr, windowWidget(parent),
      options.canChooseFiles ? GTK_FILE_CHOOSER_ACTION_OPEN : GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
      "_Cancel", GTK_RESPONSE_CANCEL, prompt.c_str(), kAddResponse, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, options.allowsMultipleSelection);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), kAddResponse);
  // A file activated in the list or typed into the location field adds it,
  // as the default button would.
  g_signal_connect(dialog, "file-activated", G_CALLBACK(+[](GtkFileChooser* c, gpointer) {
                     gtk_dialog_response(GTK_DIALOG(c), kAddResponse);
                   }),
                   nullptr);
  using Done = std::function<void(std::optional<std::vector<std::string>>)>;
  g_signal_connect_data(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                          std::optional<std::vector<std::string>> chosen;
                          if (response == kAddResponse) {
                            chosen = chosenFiles(GTK_FILE_CHOOSER(d));
                            // Nothing selected yet: the dialog stays.
                            if (chosen->empty()) return;
                          }
                          Done callback = std::move(*static_cast<Done*>(data));
                          gtk_widget_destroy(GTK_WIDGET(d));
                          callback(std::move(chosen));
                        }),
                        new Done(std::move(completion)), deleteClosureData<Done>,
                        static_cast<GConnectFlags>(0));
  gtk_widget_show_all(dialog);
}

// GTK's own save dialog.
void beginOwnSavePanel(Window& parent, const std::string& suggestedName,
                       std::function<void(std::optional<std::string>)> completion) {
  GtkWidget* dialog =
      gtk_file_chooser_dialog_new(nullptr, windowWidget(parent), GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
                                  GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_current_name(chooser, suggestedName.c_str());
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  using Done = std::function<void(std::optional<std::string>)>;
  g_signal_connect_data(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                          std::optional<std::string> path;
                          if (response == GTK_RESPONSE_ACCEPT) {
                            OwnedText name(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d)));
                            if (name) path = std::string(name.get());
                          }
                          Done callback = std::move(*static_cast<Done*>(data));
                          gtk_widget_destroy(GTK_WIDGET(d));
                          callback(std::move(path));
                        }),
                        new Done(std::move(completion)), deleteClosureData<Done>,
                        static_cast<GConnectFlags>(0));
  gtk_widget_show_all(dialog);
}

}  // namespace

// Both panels are the desktop portal's whenever it is to be used (see
// portalUse()), so that each desktop shows its own dialog; GTK's own where
// it is not, or where the portal cannot be asked.
void GtkDialogs::beginOpenPanel(Window& parent, const OpenPanelOptions& options,
                                std::function<void(std::optional<std::vector<std::string>>)> completion) {
  PortalUse use = portalUse();
  if (use == PortalUse::Never) {
    beginOwnOpenPanel(parent, options, std::move(completion));
    return;
  }
  GVariantBuilder settings;
  g_variant_builder_init(&settings, G_VARIANT_TYPE_VARDICT);
  if (!options.prompt.empty())
    g_variant_builder_add(&settings, "{sv}", "accept_label",
                          g_variant_new_string(("_" + options.prompt).c_str()));
  g_variant_builder_add(&settings, "{sv}", "modal", g_variant_new_boolean(TRUE));
  if (options.allowsMultipleSelection)
    g_variant_builder_add(&settings, "{sv}", "multiple", g_variant_new_boolean(TRUE));
  // The portal picks files or folders, not both: files, when they may be
  // picked at all. Folders of sessions still come by a drop or the command
  // line.
  if (!options.canChooseFiles && options.canChooseDirectories)
    g_variant_builder_add(&settings, "{sv}", "directory", g_variant_new_boolean(TRUE));
  auto grab = std::make_shared<ModalGrab>();
  Window* window = &parent;
  PortalRequest::start(use, windowWidget(parent), kFileChooser, "OpenFile", &settings, chooserParameters,
                       nullptr,
                       [window, options, completion = std::move(completion), grab](
                           std::optional<uint32_t> response, GVariant* results) mutable {
                         grab.reset();
                         if (!response) {
                           beginOwnOpenPanel(*window, options, std::move(completion));
                           return;
                         }
                         std::optional<std::vector<std::string>> chosen;
                         // Only remote items picked are as good as none.
                         if (*response == 0) {
                           auto files = chosenFiles(results);
                           if (!files.empty()) chosen = std::move(files);
                         }
                         completion(std::move(chosen));
                       });
}

void GtkDialogs::beginSavePanel(Window& parent, const std::string& suggestedName,
                                std::function<void(std::optional<std::string>)> completion) {
  PortalUse use = portalUse();
  if (use == PortalUse::Never) {
    beginOwnSavePanel(parent, suggestedName, std::move(completion));
    return;
  }
  GVariantBuilder settings;
  g_variant_builder_init(&settings, G_VARIANT_TYPE_VARDICT);
  if (!suggestedName.empty())
    g_variant_builder_add(&settings, "{sv}", "current_name", g_variant_new_string(suggestedName.c_str()));
  g_variant_builder_add(&settings, "{sv}", "modal", g_variant_new_boolean(TRUE));
  auto grab = std::make_shared<ModalGrab>();
  Window* window = &parent;
  PortalRequest::start(use, windowWidget(parent), kFileChooser, "SaveFile", &settings, chooserParameters,
                       nullptr,
                       [window, suggestedName, completion = std::move(completion), grab](
                           std::optional<uint32_t> response, GVariant* results) mutable {
                         grab.reset();
                         if (!response) {
                           beginOwnSavePanel(*window, suggestedName, std::move(completion));
                           return;
                         }
                         std::optional<std::string> path;
                         if (*response == 0) {
                           auto files = chosenFiles(results);
                           if (!files.empty()) path = files.front();
                         }
                         completion(std::move(path));
                       });
}

void GtkDialogs::beginAlertSheet(Window& parent, const AlertSpec& alert,
                                 std::function<void(int)> completion) {
  GtkWidget* dialog = makeAlert(windowWidget(parent), alert);
  using Done = std::function<void(int)>;
  g_signal_connect_data(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                          Done callback = std::move(*static_cast<Done*>(data));
                          gtk_widget_destroy(GTK_WIDGET(d));
                          callback(response >= 0 ? response : kAlertDismissed);
                        }),
                        new Done(std::move(completion)), deleteClosureData<Done>,
                        static_cast<GConnectFlags>(0));
  gtk_widget_show_all(dialog);
}

int GtkDialogs::runModalAlert(const AlertSpec& alert) {
  GtkWidget* dialog = makeAlert(mainWindow, alert);
  int response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  return response >= 0 ? response : kAlertDismissed;
}

}  // namespace tarsel::platform::gtk
