// An environment variable changed for as long as the toolkit needs to read
// it, and then put back as it was: GLib, GTK and libglvnd read some of
// theirs once and keep what they found, while the engine and the web
// processes are started later with the environment unchanged.
#pragma once

#include <glib.h>

#include <optional>
#include <string>

namespace tarsel::platform::gtk {

class ScopedVariable {
 public:
  // `value` nullptr: the variable is unset for the while.
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* v = g_getenv(name)) kept_ = v;
    if (value)
      g_setenv(name, value, TRUE);
    else
      g_unsetenv(name);
  }
  ~ScopedVariable() {
    if (kept_)
      g_setenv(name_, kept_->c_str(), TRUE);
    else
      g_unsetenv(name_);
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> kept_;
};

}  // namespace tarsel::platform::gtk
