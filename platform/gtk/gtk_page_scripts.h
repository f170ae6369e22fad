// The two scripts through which the page's messages reach the shell.
//
// The page's messages travel through a script world of the shell's own. The
// page's main frame gets `window.webkit.messageHandlers.native.postMessage`,
// which hands the message, as JSON text, to a listener in that world; inner
// frames get neither, so nothing they post can reach the shell.
#pragma once

#include <string>

namespace tarsel::platform::gtk {

inline constexpr const char* kBridgeWorld = "tarsel-bridge";
inline constexpr const char* kMessageEvent = "tarsel-native-message";

// In the page's own world, main frame only.
inline const std::string kPageShim = std::string(R"JS((() => {
  const post = (body) => {
    const text = JSON.stringify(body);
    document.dispatchEvent(new CustomEvent(')JS") +
                                     kMessageEvent + R"JS(', {detail: typeof text === 'string' ? text : ''}));
  };
  const handlers = Object.freeze({native: Object.freeze({postMessage: post})});
  Object.defineProperty(window, 'webkit', {value: Object.freeze({messageHandlers: handlers}), configurable: false, writable: false});
})();)JS";

// In the shell's world, main frame only: the one place that posts to the
// "native" handler.
inline const std::string kBridgeListener = std::string(R"JS(document.addEventListener(')JS") + kMessageEvent +
                                           R"JS(', (e) => {
  if (typeof e.detail === 'string') window.webkit.messageHandlers.native.postMessage(e.detail);
}, true);)JS";

}  // namespace tarsel::platform::gtk
