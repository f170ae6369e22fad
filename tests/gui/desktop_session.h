// The environment of an application run inside a desktop session, for the
// end-to-end tests of what it asks of the desktop's services.
#pragma once

#include <map>
#include <string>

#include "support/session_bus.h"

namespace tarsel::test {

// The session bus `bus`, and a desktop that names itself as desktops do
// (XDG_CURRENT_DESKTOP), so that the application prefers the desktop's own
// portal to GTK's dialogs whenever one runs.
inline std::map<std::string, std::string> desktopEnvironment(const SessionBus& bus) {
  return {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}, {"XDG_CURRENT_DESKTOP", "KDE"}};
}

}  // namespace tarsel::test
