#include "platform/gtk/gtk_dialogs.h"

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

// Whether GTK's native choosers go through the desktop portal: inside a
// sandbox, or when asked to.
bool portalInUse() {
  const char* use = g_getenv("GTK_USE_PORTAL");
  if (use && *use) return g_strcmp0(use, "0") != 0;
  return g_file_test("/.flatpak-info", G_FILE_TEST_EXISTS) || g_getenv("SNAP") != nullptr;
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

// A native chooser, which nothing but its owner keeps alive, with what is
// to be done with its answer.
template <typename Result>
struct NativeChooser {
  Ref<GtkFileChooserNative> chooser;
  std::function<void(Result)> done;
};

constexpr int kAddResponse = 1;

void beginFileAndFolderChooser(Window& parent, const OpenPanelOptions& options,
                               std::function<void(std::optional<std::vector<std::string>>)> completion) {
  std::string prompt = options.prompt.empty() ? std::string("_Open") : "_" + options.prompt;
  GtkWidget* dialog =
      gtk_file_chooser_dialog_new(nullptr, windowWidget(parent), GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
                                  GTK_RESPONSE_CANCEL, prompt.c_str(), kAddResponse, nullptr);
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

}  // namespace

void GtkDialogs::beginOpenPanel(Window& parent, const OpenPanelOptions& options,
                                std::function<void(std::optional<std::vector<std::string>>)> completion) {
  // The desktop portal and GTK's own open dialog both pick files only. Where
  // no portal is in use, the shell's own chooser picks files and folders
  // alike: its "Add" button takes whatever is selected, a folder too,
  // instead of opening it.
  if (options.canChooseDirectories && options.canChooseFiles && !portalInUse()) {
    beginFileAndFolderChooser(parent, options, std::move(completion));
    return;
  }
  using Pending = NativeChooser<std::optional<std::vector<std::string>>>;
  auto* pending = new Pending{
      Ref<GtkFileChooserNative>::adopt(gtk_file_chooser_native_new(
          nullptr, windowWidget(parent),
          options.canChooseFiles ? GTK_FILE_CHOOSER_ACTION_OPEN : GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
          options.prompt.empty() ? nullptr : options.prompt.c_str(), nullptr)),
      std::move(completion)};
  GtkFileChooserNative* chooser = pending->chooser.get();
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), options.allowsMultipleSelection);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  g_signal_connect_data(chooser, "response",
                        G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                          std::optional<std::vector<std::string>> chosen;
                          if (response == GTK_RESPONSE_ACCEPT) chosen = chosenFiles(GTK_FILE_CHOOSER(dialog));
                          Pending answered = std::move(*static_cast<Pending*>(data));
                          answered.chooser.reset();
                          answered.done(std::move(chosen));
                        }),
                        pending, deleteClosureData<Pending>, static_cast<GConnectFlags>(0));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void GtkDialogs::beginSavePanel(Window& parent, const std::string& suggestedName,
                                std::function<void(std::optional<std::string>)> completion) {
  using Pending = NativeChooser<std::optional<std::string>>;
  auto* pending =
      new Pending{Ref<GtkFileChooserNative>::adopt(gtk_file_chooser_native_new(
                      nullptr, windowWidget(parent), GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr)),
                  std::move(completion)};
  GtkFileChooserNative* chooser = pending->chooser.get();
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), suggestedName.c_str());
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  g_signal_connect_data(chooser, "response",
                        G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                          std::optional<std::string> path;
                          if (response == GTK_RESPONSE_ACCEPT) {
                            OwnedText name(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
                            if (name) path = std::string(name.get());
                          }
                          Pending answered = std::move(*static_cast<Pending*>(data));
                          answered.chooser.reset();
                          answered.done(std::move(path));
                        }),
                        pending, deleteClosureData<Pending>, static_cast<GConnectFlags>(0));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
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
