#include "platform/gtk/gtk_webkit_env.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "platform/toolkit_environment.h"

namespace tarsel::platform::gtk {
namespace {

// The entries of a bus address (separated by ";", tried in order) that
// may lead to a bus: every one but a Unix socket path ("unix:path=...,"
// up to its ",") that is not there. Nothing is known of the others without
// trying them, and each is left as it is.
std::string reachableEntries(const std::string& address) {
  std::string kept;
  size_t start = 0;
  while (start <= address.size()) {
    size_t end = address.find(';', start);
    if (end == std::string::npos) end = address.size();
    std::string entry = address.substr(start, end - start);
    start = end + 1;
    if (entry.empty()) continue;
    if (entry.rfind("unix:", 0) == 0) {
      size_t at = entry.find("path=");
      if (at != std::string::npos && (at == 5 || entry[at - 1] == ',')) {
        at += 5;
        std::string socket = entry.substr(at, entry.find(',', at) - at);
        struct stat st;
        if (::stat(socket.c_str(), &st) != 0) continue;
      }
    }
    if (!kept.empty()) kept += ';';
    kept += entry;
  }
  return kept;
}

}  // namespace

// The first three were chosen by measurement (bench/README.md); the page is
// a local document and needs none of what they turn off.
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
  // The sandbox's D-Bus proxy cannot start for a session bus whose socket
  // is not there, and WebKit then ends the whole application. Nobody can
  // reach such a bus anyway: the toolkit is told of the address without
  // the entries that name a missing socket, or, when no entry is left, of
  // one that names no bus at all. An address with a bus among its entries
  // keeps working. The engine still gets the address as it was.
  // No other thread runs yet.
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");  // NOLINT(concurrency-mt-unsafe)
  if (bus && *bus) {
    std::string reachable = reachableEntries(bus);
    if (reachable.empty()) reachable = "disabled:";
    if (reachable != bus) replaceToolkitVariable("DBUS_SESSION_BUS_ADDRESS", reachable);
  }
}

}  // namespace tarsel::platform::gtk
