// The application bundle: a folder that holds Contents/Info.plist,
// Contents/bin/<executable>, Contents/Resources/ui/ and
// Contents/Helpers/tarsel-convert. It is found from the running executable,
// so a bundle copied elsewhere keeps working.
#pragma once

#include <optional>
#include <string>

namespace tarsel::app {

struct Bundle {
  std::string root;  // the folder that holds Contents

  std::string resources() const { return root + "/Contents/Resources"; }
  std::string infoPlistPath() const { return root + "/Contents/Info.plist"; }

  // The value of a text key of Info.plist, if the file and the key are there.
  std::optional<std::string> infoString(const std::string& key) const;

  // The bundle of the running executable (<root>/Contents/bin/<name>).
  static std::optional<Bundle> ofRunningExecutable();
  // The bundle whose executable is at this path.
  static Bundle ofExecutable(const std::string& executablePath);
};

}  // namespace tarsel::app
