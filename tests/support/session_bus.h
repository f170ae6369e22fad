// A private D-Bus session bus for one test: a dbus-daemon of its own, so
// that applications and stand-in desktop services of parallel tests never
// meet on one bus. It ends with the object, or with the thread that made it.
// The system's desktop portal cannot be started on it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace tarsel::test {

class SessionBus {
 public:
  SessionBus();  // throws when the daemon does not start
  ~SessionBus();
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  // The value for DBUS_SESSION_BUS_ADDRESS.
  const std::string& address() const { return address_; }
  // This process's environment ("NAME=value" entries), with the bus's
  // address as DBUS_SESSION_BUS_ADDRESS.
  std::vector<std::string> environment() const;

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  std::string address_;
};

}  // namespace tarsel::test
