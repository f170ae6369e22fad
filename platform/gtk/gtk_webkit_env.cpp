#include "platform/gtk/gtk_webkit_env.h"

#include <jsc/jsc.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gtk/gtk_egl.h"
#include "platform/log.h"
#include "platform/toolkit_environment.h"

namespace tarsel::platform::gtk {
namespace {

// The script engine's options the shell sets, as JSC_<name> variables.
struct EngineOption {
  const char* name;
  const char* value;
};

// Every page call of a run is a script of its own, and the code of each
// script stays alive until a full collection. Young-generation collections
// leave it, so only full ones run; they start after every 8 MB of new
// objects while the heap is small, and after every 10 MB at most however
// large it has grown (a big report keeps its heap large), so a flood of
// calls never builds up more than that between two of them. Each megabyte
// of that bound held about 3 MB of the web process's memory in a flood;
// below 10 MB the collections began to cost the forwarding rate.
constexpr EngineOption kEngineOptions[] = {
    {"useGenerationalGC", "0"},
    {"largeHeapSize", "8388608"},
    {"gcMaxHeapSize", "10485760"},
};

// The value the engine runs with, as text, read as the type the engine
// gives the option; empty when it has no such option.
std::string engineOptionValue(const char* name) {
  struct Query {
    const char* name;
    std::optional<JSCOptionType> type;
  } query{name, std::nullopt};
  jsc_options_foreach(
      [](const char* option, JSCOptionType type, const char*, gpointer data) -> gboolean {
        auto* q = static_cast<Query*>(data);
        if (std::string_view(option) != q->name) return FALSE;
        q->type = type;
        return TRUE;
      },
      &query);
  if (!query.type) return {};
  switch (*query.type) {
    case JSC_OPTION_BOOLEAN: {
      gboolean v = FALSE;
      return jsc_options_get_boolean(name, &v) ? (v ? "true" : "false") : "";
    }
    case JSC_OPTION_INT: {
      gint v = 0;
      return jsc_options_get_int(name, &v) ? std::to_string(v) : "";
    }
    case JSC_OPTION_UINT: {
      guint v = 0;
      return jsc_options_get_uint(name, &v) ? std::to_string(v) : "";
    }
    case JSC_OPTION_SIZE: {
      gsize v = 0;
      return jsc_options_get_size(name, &v) ? std::to_string(v) : "";
    }
    default:
      return "set";
  }
}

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

// The renderer and the engine's options were chosen by measurement
// (bench/README.md); the page is a local document and needs none of what
// they turn off.
void prepareWebKitEnvironment() {
  // The DMA-BUF renderer and its GL path cost start-up time and private
  // memory, and leave the window blank with some drivers and compositors.
  setToolkitVariable("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
  leaveEglToTheWebProcess();
  for (const EngineOption& option : kEngineOptions)
    setToolkitVariable(std::string("JSC_") + option.name, option.value);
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

void checkJavaScriptCoreOptions() {
  std::vector<LogField> seen;
  for (const EngineOption& option : kEngineOptions) {
    std::string value = engineOptionValue(option.name);
    if (!value.empty())
      seen.emplace_back(option.name, value);
    else
      logWarning("The script engine does not know one of its options; a long run may hold more memory",
                 {{"option", option.name}});
  }
  logDebug("Script engine options", std::move(seen));
}

}  // namespace tarsel::platform::gtk
