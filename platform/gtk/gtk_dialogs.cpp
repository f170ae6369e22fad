#include "platform/gtk/gtk_dialogs.h"

#include <memory>
#include <utility>
#include <vector>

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
  GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
  if (!spec.command.empty()) {
    // One line, never wrapped, to be selected and copied whole.
    GtkWidget* command = gtk_label_new(spec.command.c_str());
    gtk_label_set_selectable(GTK_LABEL(command), TRUE);
    gtk_label_set_xalign(GTK_LABEL(command), 0);
    gtk_style_context_add_class(gtk_widget_get_style_context(command), "monospace");
    gtk_container_add(GTK_CONTAINER(area), command);
    gtk_widget_show(command);
  }
  if (!spec.detail.empty()) {
    GtkWidget* detail = gtk_label_new(spec.detail.c_str());
    gtk_label_set_selectable(GTK_LABEL(detail), TRUE);
    gtk_label_set_line_wrap(GTK_LABEL(detail), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(detail), 60);
    gtk_label_set_xalign(GTK_LABEL(detail), 0);
    gtk_style_context_add_class(gtk_widget_get_style_context(detail), "dim-label");
    gtk_container_add(GTK_CONTAINER(area), detail);
    gtk_widget_show(detail);
  }
  if (spec.buttons.empty()) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), "_OK", 0);
  } else {
    for (size_t i = 0; i < spec.buttons.size(); ++i)
      gtk_dialog_add_button(GTK_DIALOG(dialog), spec.buttons[i].c_str(), static_cast<int>(i));
  }
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
  // A selectable line would take the focus, all of it selected.
  if (!spec.command.empty() || !spec.detail.empty()) {
    if (GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), 0))
      gtk_widget_grab_focus(button);
  }
  gtk_window_set_title(GTK_WINDOW(dialog), "");
  // Assistive technology would name the alert by its kind alone
  // ("Warning"): it is named by what it says, and described by the rest.
  AtkObject* accessible = gtk_widget_get_accessible(dialog);
  atk_object_set_name(accessible, spec.messageText.c_str());
  if (!spec.informativeText.empty()) atk_object_set_description(accessible, spec.informativeText.c_str());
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

// The portal's answer: the URIs chosen, in its order, as the paths of the
// files of this computer among them, and the others as they are.
struct Chosen {
  std::vector<std::string> files;
  std::vector<std::string> elsewhere;
};

Chosen chosenFiles(GVariant* results) {
  Chosen chosen;
  Owned<const gchar*, g_free> uris;
  const gchar** list = nullptr;
  if (!results || !g_variant_lookup(results, "uris", "^a&s", &list)) return chosen;
  uris.reset(list);
  for (const gchar** uri = list; *uri; ++uri) {
    // A file: URI with a host names a file of that computer, whose path
    // here would be another file, or none.
    OwnedText host;
    OwnedText path(g_filename_from_uri(*uri, host.out(), nullptr));
    if (path && (!host || g_ascii_strcasecmp(host.get(), "localhost") == 0))
      chosen.files.emplace_back(path.get());
    else
      chosen.elsewhere.emplace_back(*uri);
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

// A dialog's place among the open ones, for as long as it lives (its
// handler's data goes with the dialog, however the dialog ends).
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

// A dialog of GTK's own answered as a dismissal: with the response its
// handler takes for one.
void dismiss(GtkWidget* dialog, int response) {
  gtk_dialog_response(GTK_DIALOG(dialog), response);
}

// What a handler of a dialog of GTK's own keeps: the completion, and the
// dialog's place among the open ones.
template <typename Result>
struct OwnDialog {
  std::function<void(Result)> done;
  OpenDialog open;
};

// A panel of the portal's while it is open. The application may end it
// first: it then answers nothing at once, and the portal's late answer is
// not heard (the portal closes its dialog once the application has gone).
template <typename Result>
struct PortalPanel {
  std::function<void(Result)> done;
  std::shared_ptr<ModalGrab> grab = std::make_shared<ModalGrab>();
  std::optional<OpenDialog> open;

  // The completion, once; the panel is no longer open.
  std::function<void(Result)> take() {
    grab.reset();
    open.reset();
    return std::exchange(done, nullptr);
  }
};

template <typename Result>
std::shared_ptr<PortalPanel<Result>> openPortalPanel(GtkDialogs& dialogs,
                                                     std::function<void(Result)> completion) {
  auto panel = std::make_shared<PortalPanel<Result>>();
  panel->done = std::move(completion);
  std::weak_ptr<PortalPanel<Result>> weak = panel;
  panel->open.emplace(dialogs, [weak] {
    auto p = weak.lock();
    if (!p) return;
    if (auto done = p->take()) done(std::nullopt);
  });
  return panel;
}

constexpr int kAddResponse = 1;

// GTK's own open dialog. Where it may pick files, its "Add" button takes
// whatever is selected, a folder too, instead of opening it.
void beginOwnOpenPanel(GtkDialogs& dialogs, Window& parent, const OpenPanelOptions& options,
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
  using Pending = OwnDialog<std::optional<std::vector<std::string>>>;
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

// GTK's own save dialog.
void beginOwnSavePanel(GtkDialogs& dialogs, Window& parent, const std::string& suggestedName,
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
  using Pending = OwnDialog<std::optional<std::string>>;
  g_signal_connect_data(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                          std::optional<std::string> path;
                          if (response == GTK_RESPONSE_ACCEPT) {
                            OwnedText name(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d)));
                            if (name) path = std::string(name.get());
                          }
                          auto callback = std::move(static_cast<Pending*>(data)->done);
                          gtk_widget_destroy(GTK_WIDGET(d));
                          callback(std::move(path));
                        }),
                        new Pending{std::move(completion),
                                    OpenDialog(dialogs, [dialog] { dismiss(dialog, GTK_RESPONSE_CANCEL); })},
                        deleteClosureData<Pending>, static_cast<GConnectFlags>(0));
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
    beginOwnOpenPanel(*this, parent, options, std::move(completion));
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
  auto panel = openPortalPanel(*this, std::move(completion));
  Window* window = &parent;
  portal_.request(use, windowWidget(parent), kFileChooser, "OpenFile", &settings, chooserParameters, nullptr,
                  [this, window, options, panel](std::optional<uint32_t> response, GVariant* results) {
                    auto completion = panel->take();
                    if (!completion) return;
                    if (!response) {
                      beginOwnOpenPanel(*this, *window, options, std::move(completion));
                      return;
                    }
                    std::optional<std::vector<std::string>> chosen;
                    if (*response == 0) {
                      // Files elsewhere go by their URIs, for the shell
                      // to refuse by name.
                      auto picked = chosenFiles(results);
                      chosen = std::move(picked.files);
                      chosen->insert(chosen->end(), picked.elsewhere.begin(), picked.elsewhere.end());
                      if (chosen->empty()) chosen.reset();
                    }
                    completion(std::move(chosen));
                  });
}

void GtkDialogs::beginSavePanel(Window& parent, const std::string& suggestedName,
                                std::function<void(std::optional<std::string>)> completion) {
  PortalUse use = portalUse();
  if (use == PortalUse::Never) {
    beginOwnSavePanel(*this, parent, suggestedName, std::move(completion));
    return;
  }
  GVariantBuilder settings;
  g_variant_builder_init(&settings, G_VARIANT_TYPE_VARDICT);
  if (!suggestedName.empty())
    g_variant_builder_add(&settings, "{sv}", "current_name", g_variant_new_string(suggestedName.c_str()));
  g_variant_builder_add(&settings, "{sv}", "modal", g_variant_new_boolean(TRUE));
  auto panel = openPortalPanel(*this, std::move(completion));
  Window* window = &parent;
  portal_.request(use, windowWidget(parent), kFileChooser, "SaveFile", &settings, chooserParameters, nullptr,
                  [this, window, suggestedName, panel](std::optional<uint32_t> response, GVariant* results) {
                    auto completion = panel->take();
                    if (!completion) return;
                    if (!response) {
                      beginOwnSavePanel(*this, *window, suggestedName, std::move(completion));
                      return;
                    }
                    // A place elsewhere is as good as none.
                    std::optional<std::string> path;
                    if (*response == 0) {
                      auto picked = chosenFiles(results);
                      if (!picked.files.empty()) path = picked.files.front();
                    }
                    completion(std::move(path));
                  });
}

AlertSheet GtkDialogs::beginAlertSheet(Window& parent, const AlertSpec& alert,
                                       std::function<void(int)> completion) {
  GtkWidget* dialog = makeAlert(windowWidget(parent), alert);
  using Pending = OwnDialog<int>;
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
