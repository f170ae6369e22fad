// The lines the stand-in dock (tests/helpers/dock.cpp) prints for the
// application's launcher entry, for the end-to-end tests to compare with.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace tarsel::test {

inline constexpr const char* kLauncherUri = "application://org.tarsel.SessionConverter.desktop";
inline constexpr const char* kLauncherPath = "/org/tarsel/SessionConverter/LauncherEntry";

// `progress` as GVariant prints a double: shortest form, with ".0" when whole.
inline std::string dockUpdate(double progress, std::optional<int64_t> count) {
  char number[32];
  std::snprintf(number, sizeof number, "%.17g", progress);
  std::string p = number;
  if (p.find_first_of(".e") == std::string::npos) p += ".0";
  return std::string("Update\t") + kLauncherUri + "\t" + kLauncherPath +
         "\tcount=x:" + std::to_string(count.value_or(0)) +
         "\tcount-visible=b:" + (count ? "true" : "false") + "\tprogress=d:" + p +
         "\tprogress-visible=b:true";
}

inline std::string dockCleared() {
  return std::string("Update\t") + kLauncherUri + "\t" + kLauncherPath +
         "\tcount=x:0\tcount-visible=b:false\tprogress=d:0.0\tprogress-visible=b:false";
}

}  // namespace tarsel::test
