// The web view: a WebKitWebView subclass that keeps the page in its folder,
// carries the page's messages to the shell, and takes file drops itself.
#include <cairo.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/gtk/gtk_internal.h"

namespace tarsel::platform::gtk {
namespace {

// The page's messages travel through a script world of the shell's own. The
// page's main frame gets `window.webkit.messageHandlers.native.postMessage`,
// which hands the message, as JSON text, to a listener in that world; inner
// frames get neither, so nothing they post can reach the shell.
constexpr const char* kBridgeWorld = "tarsel-bridge";
constexpr const char* kMessageEvent = "tarsel-native-message";

const std::string kPageShim = std::string(R"JS((() => {
  const post = (body) => {
    const text = JSON.stringify(body);
    document.dispatchEvent(new CustomEvent(')JS") +
                              kMessageEvent + R"JS(', {detail: typeof text === 'string' ? text : ''}));
  };
  const handlers = Object.freeze({native: Object.freeze({postMessage: post})});
  Object.defineProperty(window, 'webkit', {value: Object.freeze({messageHandlers: handlers}), configurable: false, writable: false});
})();)JS";

const std::string kBridgeListener = std::string(R"JS(document.addEventListener(')JS") + kMessageEvent +
                                    R"JS(', (e) => {
  if (typeof e.detail === 'string') window.webkit.messageHandlers.native.postMessage(e.detail);
}, true);)JS";

// Regular-expression escape for a content-filter rule.
std::string escapeForFilter(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (std::string_view(".*+?^$|()[]{}\\").find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// A new folder that only this user may enter, for files needed for a
// moment. WebKit reads the folder's name as UTF-8, so a temporary folder
// whose name is not UTF-8 is passed over for the next one. Empty when none
// can be made, with the reason, a sentence for the user, in `reason`.
std::string makePrivateFolder(std::string& reason) {
  std::vector<std::string> bases;
  for (const char* base : {g_get_tmp_dir(), "/tmp", "/var/tmp"}) {
    if (base && *base && std::find(bases.begin(), bases.end(), base) == bases.end()) bases.emplace_back(base);
  }
  reason = "No temporary folder could be used.";
  for (const auto& base : bases) {
    if (!g_utf8_validate(base.data(), static_cast<gssize>(base.size()), nullptr)) continue;
    std::string folder = base + "/tarsel-page-XXXXXX";
    if (g_mkdtemp_full(folder.data(), 0700)) return folder;
    int err = errno;
    reason = "No private folder could be made in " + base + " (" + g_strerror(err) + ").";
  }
  return {};
}

ScriptValue toScriptValue(JSCValue* v) {
  if (!v) return ScriptValue::none();
  if (jsc_value_is_string(v)) {
    GString_ s(jsc_value_to_string(v));
    return ScriptValue::ofString(s ? s.get() : "");
  }
  if (jsc_value_is_number(v)) return ScriptValue::ofNumber(jsc_value_to_double(v));
  if (jsc_value_is_boolean(v)) {
    ScriptValue r;
    r.kind = ScriptValue::Kind::Boolean;
    r.boolean = jsc_value_to_boolean(v);
    return r;
  }
  if (jsc_value_is_undefined(v) || jsc_value_is_null(v)) return ScriptValue::none();
  ScriptValue r;
  r.kind = ScriptValue::Kind::Other;
  return r;
}

// The files of a drag, as far as they have been read.
class GtkDraggingInfo : public DraggingInfo {
 public:
  explicit GtkDraggingInfo(std::optional<std::vector<std::string>> paths) : paths_(std::move(paths)) {}
  std::optional<std::vector<std::string>> readFileURLs() const override { return paths_; }

 private:
  std::optional<std::vector<std::string>> paths_;
};

// Local file paths of a text/uri-list, in order. A name that is not UTF-8
// cannot travel to the page as text, so such files are not carried.
std::optional<std::vector<std::string>> filePathsOf(GtkSelectionData* data) {
  if (!data || gtk_selection_data_get_length(data) < 0) return std::nullopt;
  gchar** uris = gtk_selection_data_get_uris(data);
  if (!uris) return std::nullopt;
  std::vector<std::string> paths;
  for (gchar** u = uris; *u; ++u) {
    GString_ path(g_filename_from_uri(*u, nullptr, nullptr));
    if (path && g_utf8_validate(path.get(), -1, nullptr)) paths.emplace_back(path.get());
  }
  g_strfreev(uris);
  if (paths.empty()) return std::nullopt;
  return paths;
}

}  // namespace

}  // namespace tarsel::platform::gtk

// ---------------------------------------------------------------- GObject subclass

G_BEGIN_DECLS
#define TARSEL_TYPE_DROP_WEB_VIEW (tarsel_drop_web_view_get_type())
G_DECLARE_FINAL_TYPE(TarselDropWebView, tarsel_drop_web_view, TARSEL, DROP_WEB_VIEW, WebKitWebView)
G_END_DECLS

struct _TarselDropWebView {
  WebKitWebView parent;
  tarsel::platform::gtk::GtkWebViewImpl* impl;
};

G_DEFINE_TYPE(TarselDropWebView, tarsel_drop_web_view, WEBKIT_TYPE_WEB_VIEW)

namespace tarsel::platform::gtk {

class GtkWebViewImpl : public WebView {
 public:
  GtkWebViewImpl(const WebViewConfig& config, std::shared_ptr<WebViewHost> host, DragDestination& drop)
      : host_(std::move(host)), drop_(&drop), pageFolderURL_(config.pageFolderURL) {
    viewFolderURL_ = pageFolderURL_;
    if (!config.pageFolder.empty() && !g_utf8_validate(config.pageFolder.c_str(), -1, nullptr))
      makeFolderAlias(config.pageFolder);
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    ucm_ = Ref<WebKitUserContentManager>(ucm);
    g_signal_connect(ucm, "script-message-received::native", G_CALLBACK(onScriptMessage), this);
    webkit_user_content_manager_register_script_message_handler_in_world(ucm, "native", kBridgeWorld);

    auto addScript = [ucm](const std::string& source, const char* world) {
      WebKitUserScript* script =
          world ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                                   nullptr, nullptr)
                : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(ucm, script);
      webkit_user_script_unref(script);
    };
    addScript(config.documentStartScript, nullptr);
    addScript(kPageShim, nullptr);
    addScript(kBridgeListener, kBridgeWorld);

    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    GtkWidget* widget = GTK_WIDGET(g_object_new(TARSEL_TYPE_DROP_WEB_VIEW, "user-content-manager", ucm,
                                                "web-context", context, nullptr));
    view_ = WEBKIT_WEB_VIEW(g_object_ref_sink(widget));
    TARSEL_DROP_WEB_VIEW(view_)->impl = this;

    GdkRGBA background = {39.0 / 255.0, 39.0 / 255.0, 41.0 / 255.0, 1.0};
    webkit_web_view_set_background_color(view_, &background);
    gtk_widget_set_size_request(widget, 1, 1);

    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    turnOffWhatThePageNeverUses(settings);

    g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
    g_signal_connect(view_, "create", G_CALLBACK(onCreate), this);
    g_signal_connect(view_, "context-menu", G_CALLBACK(onContextMenu), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), this);
    watchDocumentGone();

    // Drops are ours alone: no default handling, any target.
    gtk_drag_dest_set(widget, static_cast<GtkDestDefaults>(0), nullptr, 0, GDK_ACTION_COPY);
    uriTargets_ = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_uri_targets(uriTargets_, 0);

    prepareContentFilter();
  }

  ~GtkWebViewImpl() override {
    removeFilterFolder();
    if (!aliasDir_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(aliasDir_, ec);
    }
    if (leaveIdle_) g_source_remove(leaveIdle_);
    TARSEL_DROP_WEB_VIEW(view_)->impl = nullptr;
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(ucm_.get(), this);
    gtk_target_list_unref(uriTargets_);
    g_object_unref(view_);
  }

  GtkWidget* widget() const { return GTK_WIDGET(view_); }

  // ---- WebView
  void evaluateJavaScript(const std::string& script) override {
    webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  }

  void evaluateJavaScript(const std::string& script,
                          std::function<void(const ScriptValue&)> completion) override {
    auto* cb = new std::function<void(const ScriptValue&)>(std::move(completion));
    webkit_web_view_evaluate_javascript(
        view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::function<void(const ScriptValue&)>> done(
              static_cast<std::function<void(const ScriptValue&)>*>(data));
          GError* error = nullptr;
          JSCValue* value =
              webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (error) g_error_free(error);
          ScriptValue v = toScriptValue(value);
          if (value) g_object_unref(value);
          (*done)(v);
        },
        cb);
  }

  std::optional<std::string> url() const override {
    const gchar* uri = webkit_web_view_get_uri(view_);
    if (!uri || !*uri) return std::nullopt;
    return fromViewURL(uri);
  }

  void loadFileURL(const std::string& fileUrl, const std::string&) override {
    pendingLoad_ = toViewURL(fileUrl);
    settleLoad();
  }

  void takeSnapshot(std::function<void(std::optional<std::string> png)> completion) override {
    auto* cb = new std::function<void(std::optional<std::string>)>(std::move(completion));
    webkit_web_view_get_snapshot(
        view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::function<void(std::optional<std::string>)>> done(
              static_cast<std::function<void(std::optional<std::string>)>*>(data));
          GError* error = nullptr;
          cairo_surface_t* surface =
              webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (error) g_error_free(error);
          std::optional<std::string> png;
          if (surface) {
            std::string bytes;
            auto status = cairo_surface_write_to_png_stream(
                surface,
                [](void* closure, const unsigned char* d, unsigned int n) -> cairo_status_t {
                  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(d), n);
                  return CAIRO_STATUS_SUCCESS;
                },
                &bytes);
            if (status == CAIRO_STATUS_SUCCESS && !bytes.empty()) png = std::move(bytes);
            cairo_surface_destroy(surface);
          }
          (*done)(std::move(png));
        },
        cb);
  }

  void performEditingCommand(EditCommand command) override {
    const char* name = WEBKIT_EDITING_COMMAND_COPY;
    switch (command) {
      case EditCommand::Undo:
        name = WEBKIT_EDITING_COMMAND_UNDO;
        break;
      case EditCommand::Redo:
        name = WEBKIT_EDITING_COMMAND_REDO;
        break;
      case EditCommand::Cut:
        name = WEBKIT_EDITING_COMMAND_CUT;
        break;
      case EditCommand::Copy:
        name = WEBKIT_EDITING_COMMAND_COPY;
        break;
      case EditCommand::Paste:
        name = WEBKIT_EDITING_COMMAND_PASTE;
        break;
      case EditCommand::SelectAll:
        name = WEBKIT_EDITING_COMMAND_SELECT_ALL;
        break;
    }
    webkit_web_view_execute_editing_command(view_, name);
  }

  void setDocumentGoneHandler(std::function<void()> handler) override { documentGone_ = std::move(handler); }

  // ---- drag and drop (called from the class's handlers)
  gboolean dragMotion(GdkDragContext* context, guint time) {
    if (context != dragContext_) beginDrag(context);
    if (!dragData_) {
      if (!dragRequested_) {
        GdkAtom target = gtk_drag_dest_find_target(widget(), context, uriTargets_);
        if (target == GDK_NONE) {
          dragData_.emplace(std::nullopt);
        } else {
          dragRequested_ = true;
          gtk_drag_get_data(widget(), context, target, time);
        }
      }
      if (!dragData_) {
        gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
        return TRUE;
      }
    }
    reportMotion(context, time);
    return TRUE;
  }

  void dragLeave(GdkDragContext*, guint) {
    // GTK signals a leave just before every drop; the drop cancels this.
    if (leaveIdle_) return;
    leaveIdle_ = g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
          auto* self = static_cast<GtkWebViewImpl*>(data);
          self->leaveIdle_ = 0;
          GtkDraggingInfo info(self->dragData_ ? *self->dragData_ : std::nullopt);
          self->endDrag();
          self->drop_->draggingExited(&info);
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
  }

  gboolean dragDrop(GdkDragContext* context, guint time) {
    if (leaveIdle_) {
      g_source_remove(leaveIdle_);
      leaveIdle_ = 0;
    }
    GdkAtom target = gtk_drag_dest_find_target(widget(), context, uriTargets_);
    if (target == GDK_NONE) {
      GtkDraggingInfo info(std::nullopt);
      endDrag();
      drop_->draggingExited(&info);
      gtk_drag_finish(context, FALSE, FALSE, time);
      return TRUE;
    }
    // The drop reads the drag's data afresh.
    dragContext_ = context;
    dropping_ = true;
    gtk_drag_get_data(widget(), context, target, time);
    return TRUE;
  }

  void dragDataReceived(GdkDragContext* context, GtkSelectionData* data, guint time) {
    auto paths = filePathsOf(data);
    if (dropping_) {
      dropping_ = false;
      GtkDraggingInfo info(paths);
      endDrag();
      bool ok = false;
      if (drop_->prepareForDragOperation(info)) {
        ok = drop_->performDragOperation(info);
        drop_->concludeDragOperation(&info);
      } else {
        drop_->draggingExited(&info);
      }
      gtk_drag_finish(context, ok, FALSE, time);
      return;
    }
    if (context != dragContext_) return;
    dragData_.emplace(std::move(paths));
    dragRequested_ = false;
    reportMotion(context, time);
  }

 private:
  void beginDrag(GdkDragContext* context) {
    endDrag();
    dragContext_ = context;
  }
  void endDrag() {
    dragContext_ = nullptr;
    dragData_.reset();
    dragRequested_ = false;
    entered_ = false;
  }
  void reportMotion(GdkDragContext* context, guint time) {
    GtkDraggingInfo info(*dragData_);
    DragOperation op;
    if (!entered_) {
      entered_ = true;
      op = drop_->draggingEntered(info);
    } else {
      op = drop_->draggingUpdated(info);
    }
    gdk_drag_status(context, op == DragOperation::Copy ? GDK_ACTION_COPY : static_cast<GdkDragAction>(0),
                    time);
  }

  // The page is a local document: no media, no 3D, no offline storage, no
  // cache of pages left behind.
  static void turnOffWhatThePageNeverUses(WebKitSettings* settings) {
    webkit_settings_set_enable_webgl(settings, FALSE);
    webkit_settings_set_enable_webaudio(settings, FALSE);
    webkit_settings_set_enable_media(settings, FALSE);
    webkit_settings_set_enable_mediasource(settings, FALSE);
    webkit_settings_set_enable_media_stream(settings, FALSE);
    webkit_settings_set_enable_encrypted_media(settings, FALSE);
    webkit_settings_set_enable_webrtc(settings, FALSE);
    webkit_settings_set_enable_page_cache(settings, FALSE);
    webkit_settings_set_enable_html5_database(settings, FALSE);
    webkit_settings_set_enable_2d_canvas_acceleration(settings, FALSE);
  }

  // A document that goes away takes the evaluations it was given with it;
  // their completions may never come.
  // A new load is one way (the end of the web process, onWebProcessTerminated,
  // is the other).
  void watchDocumentGone() {
    g_signal_connect(view_, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                       if (event == WEBKIT_LOAD_STARTED) static_cast<GtkWebViewImpl*>(data)->documentGone();
                     }),
                     this);
  }
  void documentGone() {
    // The handler may replace itself.
    auto handler = documentGone_;
    if (handler) handler();
  }

  // Reads of the page are kept to its folder: a content filter refuses every
  // file location outside it, whatever element asks for it. WebKit compiles
  // the filter into a store on disk. That store is a private folder made for
  // this view alone and removed as soon as the filter is compiled, so the
  // restriction never depends on the user's cache folder being there or
  // writable. Without the filter the page is not loaded at all.
  void prepareContentFilter() {
    if (pageFolderURL_.empty()) {
      filter_ = FilterState::Ready;
      return;
    }
    // An encoded slash is decoded when the file is opened, so it could climb
    // out of the folder past the prefix rule: such locations are refused
    // outright. The page's own address never holds one: its slashes are
    // never encoded, and a "%" of a folder name is written "%25". A
    // backslash, encoded or not, is no separator here.
    std::string rules =
        R"([{"trigger":{"url-filter":"^file:","url-filter-is-case-sensitive":true},)"
        R"("action":{"type":"block"}},)"
        R"({"trigger":{"url-filter":"^)" +
        jsonEscape(escapeForFilter(viewFolderURL_)) +
        R"(","url-filter-is-case-sensitive":true},"action":{"type":"ignore-previous-rules"}},)"
        R"({"trigger":{"url-filter":"^file:.*%2[fF]"},"action":{"type":"block"}}])";
    std::string reason;
    filterDir_ = makePrivateFolder(reason);
    if (filterDir_.empty()) {
      failFilter(reason);
      return;
    }
    store_ = Ref<WebKitUserContentFilterStore>(webkit_user_content_filter_store_new(filterDir_.c_str()));
    GBytes* bytes = g_bytes_new(rules.data(), rules.size());
    webkit_user_content_filter_store_save(store_.get(), "page-folder", bytes, nullptr,
                                          &GtkWebViewImpl::onFilterSaved, this);
    g_bytes_unref(bytes);
  }

  // WebKit cannot open a file whose path is not UTF-8. A page folder with
  // such a name is shown through a link to it in a private folder, whose
  // name is; the shell still sees the locations of the folder itself.
  void makeFolderAlias(const std::string& folder) {
    std::string reason;
    std::string dir = makePrivateFolder(reason);
    if (dir.empty()) return;
    std::string link = dir + "/ui";
    GString_ uri(g_filename_to_uri(link.c_str(), nullptr, nullptr));
    if (!uri || ::symlink(folder.c_str(), link.c_str()) != 0) {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
      return;
    }
    aliasDir_ = dir;
    viewFolderURL_ = std::string(uri.get()) + "/";
  }

  // A location as the view shows it, from one as the shell knows it, and
  // back.
  std::string toViewURL(const std::string& url) const {
    if (viewFolderURL_ == pageFolderURL_ || url.compare(0, pageFolderURL_.size(), pageFolderURL_) != 0)
      return url;
    return viewFolderURL_ + url.substr(pageFolderURL_.size());
  }
  std::string fromViewURL(const std::string& url) const {
    if (viewFolderURL_ == pageFolderURL_ || url.compare(0, viewFolderURL_.size(), viewFolderURL_) != 0)
      return url;
    return pageFolderURL_ + url.substr(viewFolderURL_.size());
  }

  static std::string jsonEscape(const std::string& s) {
    std::string out;
    for (char c : s) {
      if (c == '"' || c == '\\') out.push_back('\\');
      out.push_back(c);
    }
    return out;
  }

  static void onFilterSaved(GObject* source, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<GtkWebViewImpl*>(data);
    GError* error = nullptr;
    WebKitUserContentFilter* filter = webkit_user_content_filter_store_save_finish(
        WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &error);
    // The compiled filter is held in memory from here on.
    self->removeFilterFolder();
    if (filter) {
      webkit_user_content_manager_add_filter(self->ucm_.get(), filter);
      webkit_user_content_filter_unref(filter);
      self->filter_ = FilterState::Ready;
    } else {
      std::string detail = error && error->message && g_utf8_validate(error->message, -1, nullptr)
                               ? std::string(error->message)
                               : std::string("unknown error");
      self->failFilter("The content filter could not be compiled (" + detail + ").");
    }
    if (error) g_error_free(error);
    self->settleLoad();
  }

  void failFilter(std::string reason) {
    filter_ = FilterState::Failed;
    filterFailure_ = std::move(reason);
  }

  void removeFilterFolder() {
    store_.reset();
    if (filterDir_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(filterDir_, ec);
    filterDir_.clear();
  }

  // Starts the load asked for once the filter is in place, and refuses it
  // when there is no filter.
  void settleLoad() {
    if (pendingLoad_.empty() || filter_ == FilterState::Pending) return;
    std::string uri = std::move(pendingLoad_);
    pendingLoad_.clear();
    if (filter_ == FilterState::Failed) {
      auto host = host_;
      host->pageRestrictionFailed(filterFailure_);
      return;
    }
    webkit_web_view_load_uri(view_, uri.c_str());
  }

  static void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* self = static_cast<GtkWebViewImpl*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    ScriptMessage message;
    // Only the main frame's page has a way to post; see kPageShim.
    message.isMainFrame = true;
    if (value && jsc_value_is_string(value)) {
      GString_ text(jsc_value_to_string(value));
      if (text && *text) message.bodyJson = std::string(text.get());
    }
    auto host = self->host_;
    host->didReceiveScriptMessage(message);
  }

  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer data) {
    auto* self = static_cast<GtkWebViewImpl*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
      return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
    const gchar* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    std::optional<std::string> target;
    if (uri && *uri) target = self->fromViewURL(uri);
    auto host = self->host_;
    if (host->decidePolicyForNavigation(target))
      webkit_policy_decision_use(decision);
    else
      webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  // The page never gets a second window.
  static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  // Only editing commands stay in the context menu; nothing that navigates.
  static gboolean onContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                                gpointer) {
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* l = items; l; l = l->next) {
      auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
      switch (webkit_context_menu_item_get_stock_action(item)) {
        case WEBKIT_CONTEXT_MENU_ACTION_COPY:
        case WEBKIT_CONTEXT_MENU_ACTION_CUT:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
        case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
        case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
        case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
        case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
        case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
        case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
          break;
        default:
          webkit_context_menu_remove(menu, item);
      }
    }
    g_list_free(items);
    return webkit_context_menu_get_n_items(menu) == 0;
  }

  // A web process that ended on its own took the page with it; the shell
  // decides whether to show the page again.
  static void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                     gpointer data) {
    auto* self = static_cast<GtkWebViewImpl*>(data);
    // Before the shell hears of it: it may load the page again at once.
    self->documentGone();
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    auto host = self->host_;
    host->webProcessTerminated();
  }

  std::shared_ptr<WebViewHost> host_;
  DragDestination* drop_;
  std::string pageFolderURL_;
  // The page folder's URL as the view loads it, and the private folder of
  // its alias, if it has one.
  std::string viewFolderURL_;
  std::string aliasDir_;
  Ref<WebKitUserContentManager> ucm_;
  enum class FilterState { Pending, Ready, Failed };
  FilterState filter_ = FilterState::Pending;
  std::string filterFailure_;
  std::string filterDir_;
  Ref<WebKitUserContentFilterStore> store_;
  std::string pendingLoad_;
  WebKitWebView* view_ = nullptr;
  GtkTargetList* uriTargets_ = nullptr;

  GdkDragContext* dragContext_ = nullptr;
  std::optional<std::optional<std::vector<std::string>>> dragData_;
  bool dragRequested_ = false;
  bool entered_ = false;
  bool dropping_ = false;
  guint leaveIdle_ = 0;
  std::function<void()> documentGone_;
};

void settleTemporaryFolder() {
  // WebKit compiles the page's content filter through a file in GLib's
  // temporary folder, which GLib reads from TMPDIR once and keeps. WebKit
  // takes that folder's name as UTF-8, and it must be writable; otherwise
  // the filter cannot be made. For such a TMPDIR this process settles on
  // GLib's own default, and then puts the variable back, so the engine and
  // the web processes still get the environment unchanged.
  const char* tmp = g_getenv("TMPDIR");
  if (!tmp || !*tmp) return;
  bool usable = g_utf8_validate(tmp, -1, nullptr) && g_file_test(tmp, G_FILE_TEST_IS_DIR) &&
                g_access(tmp, W_OK | X_OK) == 0;
  if (usable) return;
  std::string kept = tmp;
  g_unsetenv("TMPDIR");
  (void)g_get_tmp_dir();
  g_setenv("TMPDIR", kept.c_str(), TRUE);
}

GtkWidget* webViewWidget(WebView& view) {
  return static_cast<GtkWebViewImpl&>(view).widget();
}

std::unique_ptr<WebView> createGtkWebView(const WebViewConfig& config, std::shared_ptr<WebViewHost> host,
                                          DragDestination& drop) {
  return std::make_unique<GtkWebViewImpl>(config, std::move(host), drop);
}

}  // namespace tarsel::platform::gtk

static gboolean tarsel_drop_web_view_drag_motion(GtkWidget* widget, GdkDragContext* context, gint, gint,
                                                 guint time) {
  auto* impl = TARSEL_DROP_WEB_VIEW(widget)->impl;
  return impl ? impl->dragMotion(context, time) : FALSE;
}

static void tarsel_drop_web_view_drag_leave(GtkWidget* widget, GdkDragContext* context, guint time) {
  if (auto* impl = TARSEL_DROP_WEB_VIEW(widget)->impl) impl->dragLeave(context, time);
}

static gboolean tarsel_drop_web_view_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint,
                                               guint time) {
  auto* impl = TARSEL_DROP_WEB_VIEW(widget)->impl;
  return impl ? impl->dragDrop(context, time) : FALSE;
}

static void tarsel_drop_web_view_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint,
                                                    GtkSelectionData* data, guint, guint time) {
  if (auto* impl = TARSEL_DROP_WEB_VIEW(widget)->impl) impl->dragDataReceived(context, data, time);
}

static void tarsel_drop_web_view_class_init(TarselDropWebViewClass* klass) {
  // WebKit's own drag handling never runs: the page must not navigate to a
  // dropped file, and it learns of drags only through the shell.
  GtkWidgetClass* widget = GTK_WIDGET_CLASS(klass);
  widget->drag_motion = tarsel_drop_web_view_drag_motion;
  widget->drag_leave = tarsel_drop_web_view_drag_leave;
  widget->drag_drop = tarsel_drop_web_view_drag_drop;
  widget->drag_data_received = tarsel_drop_web_view_drag_data_received;
}

static void tarsel_drop_web_view_init(TarselDropWebView* self) {
  self->impl = nullptr;
}
