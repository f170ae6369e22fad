// What the shell asks of WebKit through the environment, before GTK starts.
#pragma once

namespace tarsel::platform::gtk {

// Sets the WebKit and JavaScriptCore variables the shell runs with, each
// only where the user has not set it. Call first thing in main().
void prepareWebKitEnvironment();

// Reads the JavaScriptCore options back from the script engine, which
// parses them from the same environment as the web process does: a debug
// record of what it runs with, and a warning for each option it no longer
// knows (a later WebKitGTK may rename or drop one, and then a long run
// holds far more memory). Call once logging is set up.
void checkJavaScriptCoreOptions();

}  // namespace tarsel::platform::gtk
