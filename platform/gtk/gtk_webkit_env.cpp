#include "platform/gtk/gtk_webkit_env.h"

#include "platform/toolkit_environment.h"

namespace tarsel::platform::gtk {

// Each was chosen by measurement (bench/README.md); the page is a local
// document and needs none of what they turn off.
void prepareWebKitEnvironment() {
  // The DMA-BUF renderer and its GL path cost start-up time and private
  // memory, and leave the window blank with some drivers and compositors.
  setToolkitVariable("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
  // Every page call of a run is a script of its own. The young-generation
  // collections leave the code of the scripts already run alive, so memory
  // grows with every line; full collections, started after every 8 MB of
  // new objects, keep the web process flat through any number of calls.
  setToolkitVariable("JSC_useGenerationalGC", "0");
  setToolkitVariable("JSC_largeHeapSize", "8388608");
}

}  // namespace tarsel::platform::gtk
