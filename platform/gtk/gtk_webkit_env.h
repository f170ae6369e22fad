// What the shell asks of WebKit through the environment, before GTK starts.
#pragma once

namespace tarsel::platform::gtk {

// Sets the WebKit and JavaScriptCore variables the shell runs with, each
// only where the user has not set it. Call first thing in main().
void prepareWebKitEnvironment();

}  // namespace tarsel::platform::gtk
