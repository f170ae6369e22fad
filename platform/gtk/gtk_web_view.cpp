#include "platform/gtk/gtk_web_view.h"

#include <cairo.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/gtk/gtk_drop_target.h"
#include "platform/gtk/gtk_menu.h"
#include "platform/gtk/gtk_page_confinement.h"
#include "platform/gtk/gtk_page_scripts.h"
#include "platform/log.h"
#include "platform/standard_output.h"

namespace tarsel::platform::gtk {
namespace {

ScriptValue toScriptValue(JSCValue* v) {
  if (!v) return ScriptValue::none();
  if (jsc_value_is_string(v)) {
    OwnedText s(jsc_value_to_string(v));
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

// The page is a local document: no media, no 3D, no offline storage, no
// cache of pages left behind.
void turnOffWhatThePageNeverUses(WebKitSettings* settings) {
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

// The page is kept to its folder by the content filter and the navigation
// policy, but WebKit's network process connects ahead of both: to the host
// of a link the page follows, before the navigation is refused, and to a
// name it must look up first. Every load that leaves the machine goes
// through a proxy that points nowhere, an address no server can listen
// at, so nothing is looked up and nothing connects.
void keepOffTheNetwork(WebKitWebContext* context) {
  Owned<WebKitNetworkProxySettings, webkit_network_proxy_settings_free> nowhere(
      webkit_network_proxy_settings_new("http://0.0.0.0:0", nullptr));
  webkit_website_data_manager_set_network_proxy_settings(webkit_web_context_get_website_data_manager(context),
                                                         WEBKIT_NETWORK_PROXY_MODE_CUSTOM, nowhere.get());
}

// What the view loads to start its web process before the page's own load
// can begin.
constexpr const char* kBlank = "about:blank";

class GtkWebViewImpl : public WebView {
 public:
  GtkWebViewImpl(const WebViewConfig& config, std::shared_ptr<WebViewHost> host, DragDestination& drop,
                 WebSandbox& sandbox)
      : host_(std::move(host)) {
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    ucm_ = Ref<WebKitUserContentManager>::adopt(ucm);
    confinement_ = std::make_unique<PageConfinement>(config.pageFolder, config.pageFolderURL, ucm,
                                                     [this] { settleLoad(); });
    connectSignal<&GtkWebViewImpl::onScriptMessage>(ucm, "script-message-received::native", this);
    webkit_user_content_manager_register_script_message_handler_in_world(ucm, "native", kBridgeWorld);

    auto addScript = [ucm](const std::string& source, const char* world) {
      Owned<WebKitUserScript, webkit_user_script_unref> script(
          world ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                                   nullptr, nullptr)
                : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
      webkit_user_content_manager_add_script(ucm, script.get());
    };
    addScript(config.documentStartScript, nullptr);
    addScript(kPageShim, nullptr);
    addScript(kBridgeListener, kBridgeWorld);

    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    keepOffTheNetwork(context);
    // Before the context starts any web process.
    if (config.sandboxed) sandboxFailure_ = sandbox.enable(context, confinement_->folders());

    GtkWidget* widget = newDropWebView(ucm, context);
    view_ = Ref<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(widget)));

    gtk_widget_set_size_request(widget, 1, 1);

    WebKitSettings* settings = webkit_web_view_get_settings(view());
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    turnOffWhatThePageNeverUses(settings);
    // WebKit tells of the loads its content filter refused only in the
    // page's console; when debug records are asked for, the web process
    // writes that console to its standard error, which the application
    // passes on escaped (escapeChildrenOutput), or not at all.
    webkit_settings_set_enable_write_console_messages_to_stdout(settings,
                                                                debugLogging() && childrenOutputEscaped());

    connectSignal<&GtkWebViewImpl::onDecidePolicy>(widget, "decide-policy", this);
    connectSignal<&GtkWebViewImpl::onCreate>(widget, "create", this);
    connectSignal<&GtkWebViewImpl::onContextMenu>(widget, "context-menu", this);
    connectSignal<&GtkWebViewImpl::onPrint>(widget, "print", this);
    g_signal_connect_after(widget, "draw", G_CALLBACK(&GtkWebViewImpl::drawNotice), this);
    connectSignal<&GtkWebViewImpl::onFileChooser>(widget, "run-file-chooser", this);
    connectSignal<&GtkWebViewImpl::onWebProcessTerminated>(widget, "web-process-terminated", this);
    connectSignal<&GtkWebViewImpl::onLoadChanged>(widget, "load-changed", this);
    connectSignal<&GtkWebViewImpl::onResponsivenessChanged>(widget, "notify::is-web-process-responsive",
                                                            this);

    drop_ = std::make_unique<DropTarget>(widget, drop);

    // The web process, and its sandbox, start now: the rest of start-up and
    // the filter's compilation go on meanwhile, instead of before them.
    if (!sandboxFailure_) {
      blankPending_ = true;
      webkit_web_view_load_uri(view(), kBlank);
    }
  }

  ~GtkWebViewImpl() override {
    drop_.reset();
    confinement_.reset();
    g_signal_handlers_disconnect_by_data(view(), this);
    g_signal_handlers_disconnect_by_data(ucm_.get(), this);
    // The web process ends with the view, before the application does: one
    // left to notice on its own that the bus proxy of its sandbox has gone
    // would only fill the application's standard error with complaints.
    webkit_web_view_terminate_web_process(view());
  }

  GtkWidget* widget() const { return GTK_WIDGET(view()); }

  // ---- WebView
  void evaluateJavaScript(const std::string& script) override {
    webkit_web_view_evaluate_javascript(view(), script.data(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  }

  void evaluateJavaScript(const std::string& script,
                          std::function<void(const ScriptValue&)> completion) override {
    auto* cb = new std::function<void(const ScriptValue&)>(std::move(completion));
    webkit_web_view_evaluate_javascript(
        view(), script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::function<void(const ScriptValue&)>> done(
              static_cast<std::function<void(const ScriptValue&)>*>(data));
          auto value = Ref<JSCValue>::adopt(
              webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr));
          (*done)(toScriptValue(value.get()));
        },
        cb);
  }

  std::optional<std::string> url() const override {
    const gchar* uri = webkit_web_view_get_uri(view());
    if (!uri || !*uri) return std::nullopt;
    return confinement_->fromViewURL(uri);
  }

  void loadFileURL(const std::string& fileUrl) override {
    if (sandboxFailure_) {
      auto host = host_;
      host->sandboxUnavailable(*sandboxFailure_);
      return;
    }
    pendingLoad_ = confinement_->toViewURL(fileUrl);
    settleLoad();
  }

  void takeSnapshot(std::function<void(std::optional<std::string> png)> completion) override {
    auto* cb = new std::function<void(std::optional<std::string>)>(std::move(completion));
    webkit_web_view_get_snapshot(
        view(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::function<void(std::optional<std::string>)>> done(
              static_cast<std::function<void(std::optional<std::string>)>*>(data));
          Owned<cairo_surface_t, cairo_surface_destroy> surface(
              webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr));
          std::optional<std::string> png;
          if (surface) {
            std::string bytes;
            auto status = cairo_surface_write_to_png_stream(
                surface.get(),
                [](void* closure, const unsigned char* d, unsigned int n) -> cairo_status_t {
                  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(d), n);
                  return CAIRO_STATUS_SUCCESS;
                },
                &bytes);
            if (status == CAIRO_STATUS_SUCCESS && !bytes.empty()) png = std::move(bytes);
          }
          (*done)(std::move(png));
        },
        cb);
  }

  void performEditingCommand(EditCommand command) override {
    webkit_web_view_execute_editing_command(view(), webkitEditingCommand(command));
  }

  void setDocumentGoneHandler(std::function<void()> handler) override { documentGone_ = std::move(handler); }
  void setZoomLevel(double level) override { webkit_web_view_set_zoom_level(view_.get(), level); }

  void showNotice(const std::string& text) override {
    notice_ = text;
    gtk_widget_queue_draw(widget());
  }

  // The end it brings is told as WEBKIT_WEB_PROCESS_TERMINATED_BY_API, which
  // is no crash (onWebProcessTerminated).
  void terminateWebProcess() override { webkit_web_view_terminate_web_process(view()); }

 private:
  WebKitWebView* view() const { return view_.get(); }

  // A document that goes away takes the evaluations it was given with it;
  // their completions may never come.
  // A new load is one way (the end of the web process, onWebProcessTerminated,
  // is the other).
  void onLoadChanged(WebKitLoadEvent event) {
    if (event == WEBKIT_LOAD_STARTED) documentGone();
  }
  void documentGone() {
    // The handler may replace itself.
    auto handler = documentGone_;
    if (handler) handler();
  }

  // Starts the load asked for once the filter is in place, and refuses it
  // when there is no filter.
  void settleLoad() {
    if (pendingLoad_.empty() || confinement_->state() == PageConfinement::State::Pending) return;
    std::string uri = std::move(pendingLoad_);
    pendingLoad_.clear();
    if (confinement_->state() == PageConfinement::State::Failed) {
      auto host = host_;
      host->pageRestrictionFailed(confinement_->failure());
      return;
    }
    if (!notice_.empty()) showNotice({});
    webkit_web_view_load_uri(view(), uri.c_str());
  }

  // The notice, centred over whatever the view drew, in the theme's colour
  // for text.
  static gboolean drawNotice(GtkWidget* widget, cairo_t* cr, GtkWebViewImpl* self) {
    if (self->notice_.empty()) return FALSE;
    GtkStyleContext* style = gtk_widget_get_style_context(widget);
    GdkRGBA colour;
    gtk_style_context_get_color(style, gtk_style_context_get_state(style), &colour);
    Ref<PangoLayout> layout =
        Ref<PangoLayout>::adopt(gtk_widget_create_pango_layout(widget, self->notice_.c_str()));
    int width = gtk_widget_get_allocated_width(widget), height = gtk_widget_get_allocated_height(widget);
    pango_layout_set_width(layout.get(), std::max(1, width - 48) * PANGO_SCALE);
    pango_layout_set_alignment(layout.get(), PANGO_ALIGN_CENTER);
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    int textWidth = 0, textHeight = 0;
    pango_layout_get_pixel_size(layout.get(), &textWidth, &textHeight);
    gdk_cairo_set_source_rgba(cr, &colour);
    cairo_move_to(cr, 24, (height - textHeight) / 2.0);
    pango_cairo_show_layout(cr, layout.get());
    return FALSE;
  }

  void onScriptMessage(WebKitJavascriptResult* result) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    // Only the main frame's page has a way to post; see kPageShim.
    ScriptMessage message;
    // A body may be large (a report): its text is taken once, and WebKit's
    // copy let go, before the shell reads it.
    if (value && jsc_value_is_string(value)) {
      OwnedText text(jsc_value_to_string(value));
      if (text && *text) message.bodyJson = std::string(text.get());
    }
    auto host = host_;
    host->didReceiveScriptMessage(std::move(message));
  }

  gboolean onDecidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
      return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
    const gchar* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    // The start of the web process loads nothing. Its navigation may be
    // decided only after the page's own load has been asked for.
    if (blankPending_ && g_strcmp0(uri, kBlank) == 0) {
      blankPending_ = false;
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    std::optional<std::string> target;
    if (uri && *uri) target = confinement_->fromViewURL(uri);
    auto host = host_;
    if (host->decidePolicyForNavigation(target))
      webkit_policy_decision_use(decision);
    else
      webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  // The page never gets a second window.
  GtkWidget* onCreate(WebKitNavigationAction*) { return nullptr; }

  // The page opens no panel of WebKit's own: a print dialog would hold the
  // quit, and its sessions come through the application's open panel.
  gboolean onPrint(WebKitPrintOperation*) {
    logDebug("Print refused: the page has no printing");
    return TRUE;
  }
  gboolean onFileChooser(WebKitFileChooserRequest* request) {
    logDebug("File chooser refused: the page chooses through the application");
    webkit_file_chooser_request_cancel(request);
    return TRUE;
  }

  // Only editing commands stay in the context menu; nothing that navigates.
  gboolean onContextMenu(WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*) {
    Owned<GList, g_list_free> items(g_list_copy(webkit_context_menu_get_items(menu)));
    for (GList* l = items.get(); l; l = l->next) {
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
    return webkit_context_menu_get_n_items(menu) == 0;
  }

  // WebKit finds the web process unresponsive when it leaves a message
  // unanswered for a few seconds (an input event, a load), and responsive
  // again once it answers.
  void onResponsivenessChanged(GParamSpec*) {
    auto host = host_;
    host->webProcessResponsivenessChanged(webkit_web_view_get_is_web_process_responsive(view()));
  }

  // A web process that ended on its own took the page with it; the shell
  // decides whether to show the page again.
  void onWebProcessTerminated(WebKitWebProcessTerminationReason reason) {
    // Before the shell hears of it: it may load the page again at once.
    documentGone();
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    logWarning("Web process ended",
               {{"reason", reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory limit" : "crashed"}});
    auto host = host_;
    host->webProcessTerminated();
  }

  std::shared_ptr<WebViewHost> host_;
  Ref<WebKitUserContentManager> ucm_;
  std::unique_ptr<PageConfinement> confinement_;
  // Why the page cannot be shown in its sandbox, if it cannot.
  std::optional<std::string> sandboxFailure_;
  std::string pendingLoad_;
  // Until its navigation is decided: the blank load that starts the web
  // process is the view's own.
  bool blankPending_ = false;
  Ref<WebKitWebView> view_;
  std::unique_ptr<DropTarget> drop_;
  std::function<void()> documentGone_;
  // Shown in place of the page, when there is none.
  std::string notice_;
};

}  // namespace

GtkWidget* webViewWidget(WebView& view) {
  return static_cast<GtkWebViewImpl&>(view).widget();
}

std::unique_ptr<WebView> createGtkWebView(const WebViewConfig& config, std::shared_ptr<WebViewHost> host,
                                          DragDestination& drop, WebSandbox& sandbox) {
  return std::make_unique<GtkWebViewImpl>(config, std::move(host), drop, sandbox);
}

}  // namespace tarsel::platform::gtk
