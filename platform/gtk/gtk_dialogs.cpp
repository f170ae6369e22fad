#include "platform/gtk/gtk_dialogs.h"

#include <utility>
#include <vector>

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

// A dialog's place among the open ones, for as long as its handler's data
// lives: the data goes with the dialog, however the dialog ends.
class OpenDialog {
 public:
  OpenDialog(GtkDialogs& dialogs, std::function<void()> end)
      : dialogs_(&dialogs), name_(dialogs.opened(std::move(end))) {}
  ~OpenDialog() {
    if (dialogs_) dialogs_->closed(name_);
  }
  OpenDialog(const OpenDialog&) = delete;
  OpenDialog& operator=(const OpenDialog&) = delete;
  OpenDialog(OpenDialog&& o) noexcept : dialogs_(std::exchange(o.dialogs_, nullptr)), name_(o.name_) {}
  OpenDialog& operator=(OpenDialog&&) = delete;
  uint64_t name() const { return name_; }

 private:
  GtkDialogs* dialogs_;
  uint64_t name_;
};

// A dialog widget answered as a dismissal: the response its handler takes
// for one.
void dismiss(GtkWidget* dialog, int response) {
  gtk_dialog_response(GTK_DIALOG(dialog), response);
}

// A native chooser, which nothing but its owner keeps alive, with what is
// to be done with its answer.
template <typename Result>
struct NativeChooser {
  Ref<GtkFileChooserNative> chooser;
  std::function<void(Result)> done;
  OpenDialog open;
};

// The native chooser's way to end: hidden, then answered as cancelled, as
// its own "Cancel" would.
void dismissNative(GtkFileChooserNative* chooser) {
  gtk_native_dialog_hide(GTK_NATIVE_DIALOG(chooser));
  g_signal_emit_by_name(chooser, "response", GTK_RESPONSE_CANCEL);
}

constexpr int kAddResponse = 1;

void beginFileAndFolderChooser(GtkDialogs& dialogs, Window& parent, const OpenPanelOptions& options,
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
  struct Pending {
    std::function<void(std::optional<std::vector<std::string>>)> done;
    OpenDialog open;
  };
  g_signal_connect_data(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                          std::optional<std::vector<std::string>> chosen;
                          if (response == kAddResponse) {
                            chosen = chosenFiles(GTK_FILE_CHOOSER(d));
                            // Nothing selected yet: the dialog stays.
                            if (chosen->empty()) return;
                          }
                          auto callback = std::move(static_cast<Pending*>(data)->done);
                          gtk_widget_destroy(GTK_WIDGET(d));
                          callback(std::move(chosen));
                        }),
                        new Pending{std::move(completion),
                                    OpenDialog(dialogs, [dialog] { dismiss(dialog, GTK_RESPONSE_CANCEL); })},
                        deleteClosureData<Pending>, static_cast<GConnectFlags>(0));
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
    beginFileAndFolderChooser(*this, parent, options, std::move(completion));
    return;
  }
  using Pending = NativeChooser<std::optional<std::vector<std::string>>>;
  auto native = Ref<GtkFileChooserNative>::adopt(gtk_file_chooser_native_new(
      nullptr, windowWidget(parent),
      options.canChooseFiles ? GTK_FILE_CHOOSER_ACTION_OPEN : GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
      options.prompt.empty() ? nullptr : options.prompt.c_str(), nullptr));
  GtkFileChooserNative* chooser = native.get();
  auto* pending = new Pending{std::move(native), std::move(completion),
                              OpenDialog(*this, [chooser] { dismissNative(chooser); })};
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
  auto native = Ref<GtkFileChooserNative>::adopt(gtk_file_chooser_native_new(
      nullptr, windowWidget(parent), GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr));
  GtkFileChooserNative* chooser = native.get();
  auto* pending = new Pending{std::move(native), std::move(completion),
                              OpenDialog(*this, [chooser] { dismissNative(chooser); })};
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

AlertSheet GtkDialogs::beginAlertSheet(Window& parent, const AlertSpec& alert,
                                       std::function<void(int)> completion) {
  GtkWidget* dialog = makeAlert(windowWidget(parent), alert);
  struct Pending {
    std::function<void(int)> done;
    OpenDialog open;
  };
  auto* pending = new Pending{std::move(completion),
                              OpenDialog(*this, [dialog] { dismiss(dialog, GTK_RESPONSE_DELETE_EVENT); })};
  AlertSheet sheet = pending->open.name();
  g_signal_connect_data(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                          auto callback = std::move(static_cast<Pending*>(data)->done);
                          gtk_widget_destroy(GTK_WIDGET(d));
                          callback(response >= 0 ? response : kAlertDismissed);
                        }),
                        pending, deleteClosureData<Pending>, static_cast<GConnectFlags>(0));
  gtk_widget_show_all(dialog);
  return sheet;
}

void GtkDialogs::endAlertSheet(AlertSheet sheet) {
  auto it = open_.find(sheet);
  if (it == open_.end()) return;
  auto end = it->second;
  end();
}

int GtkDialogs::runModalAlert(const AlertSpec& alert) {
  GtkWidget* dialog = makeAlert(mainWindow, alert);
  int response = 0;
  {
    OpenDialog open(*this, [dialog] { dismiss(dialog, GTK_RESPONSE_DELETE_EVENT); });
    response = gtk_dialog_run(GTK_DIALOG(dialog));
  }
  gtk_widget_destroy(dialog);
  return response >= 0 ? response : kAlertDismissed;
}

void GtkDialogs::endAll() {
  // Ending one dialog may end or open others: each is looked up again
  // before it is ended, and those opened meanwhile are left to their
  // openers.
  std::vector<uint64_t> names;
  for (const auto& [name, end] : open_)
    names.push_back(name);
  for (uint64_t name : names) {
    auto it = open_.find(name);
    if (it == open_.end()) continue;
    auto end = it->second;
    end();
  }
}

uint64_t GtkDialogs::opened(std::function<void()> end) {
  open_.emplace(++last_, std::move(end));
  return last_;
}

void GtkDialogs::closed(uint64_t dialog) {
  open_.erase(dialog);
}

}  // namespace tarsel::platform::gtk
