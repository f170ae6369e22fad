// The web view on WebKitGTK: the page with the shell's scripts and settings,
// script evaluation, snapshots, editing commands and the navigation policy.
#pragma once

#include <memory>

#include "platform/gtk/gtk_internal.h"
#include "platform/gtk/gtk_web_sandbox.h"

namespace tarsel::platform::gtk {

// A view whose configuration asks for the sandbox has its web processes in
// `sandbox`, or loads nothing.
std::unique_ptr<WebView> createGtkWebView(const WebViewConfig& config, std::shared_ptr<WebViewHost> host,
                                          DragDestination& drop, WebSandbox& sandbox);

// The widget of a web view made by createGtkWebView.
GtkWidget* webViewWidget(WebView& view);

}  // namespace tarsel::platform::gtk
