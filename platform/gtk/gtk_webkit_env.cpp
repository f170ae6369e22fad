#include "platform/gtk/gtk_webkit_env.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "platform/toolkit_environment.h"

namespace tarsel::platform::gtk {
namespace {

// The socket WebKit's D-Bus proxy would mount into the sandbox for the
// session bus: the first "path=" of the address, up to its ",", when the
// address is a Unix one. Empty when it mounts none.
std::string sessionBusSocket(const std::string& address) {
  if (address.rfind("unix:", 0) != 0) return {};
  size_t at = address.find("path=");
  if (at == std::string::npos) return {};
  at += 5;
  return address.substr(at, address.find(',', at) - at);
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
  // reach such a bus anyway: the toolkit is told of one that names no bus
  // at all, and the engine still gets the address as it was.
  // No other thread runs yet.
  if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {  // NOLINT(concurrency-mt-unsafe)
    std::string socket = sessionBusSocket(bus);
    struct stat st;
    if (!socket.empty() && ::stat(socket.c_str(), &st) != 0)
      replaceToolkitVariable("DBUS_SESSION_BUS_ADDRESS", "disabled:");
  }
}

}  // namespace tarsel::platform::gtk
