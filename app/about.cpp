#include "app/about.h"

#include <unicode/uversion.h>

#include <nlohmann/json.hpp>

#include "app/copyright.h"
#include "app/package_facts.h"

namespace tarsel::app {

std::vector<platform::Library> coreLibraries() {
  UVersionInfo icu;
  u_getVersion(icu);
  char icuText[U_MAX_VERSION_STRING_LENGTH] = {};
  u_versionToString(icu, icuText);
  // These macros are fixed when the application is compiled, unlike ICU's number above, which the
  // library reports at run time.
  std::string json = std::to_string(NLOHMANN_JSON_VERSION_MAJOR) + "." +
                     std::to_string(NLOHMANN_JSON_VERSION_MINOR) + "." +
                     std::to_string(NLOHMANN_JSON_VERSION_PATCH);
  return {{"ICU", icuText}, {"libplist", package::kPlistVersion}, {"nlohmann-json", json}};
}

std::string libraryCredit(const platform::Library& library) {
  return library.version.empty() ? library.name : library.name + " " + library.version;
}

platform::AboutPanel aboutPanel(const std::string& name, const std::string& version,
                                const std::vector<platform::Library>& libraries) {
  PackageCopyright copyright = readCopyright(package::kCopyrightFile);
  platform::AboutPanel panel;
  panel.name = name;
  panel.version = version;
  panel.comments = kDescription;
  panel.website = package::kWebsite;
  if (!copyright.copyright.empty()) panel.copyright = "\u00a9 " + copyright.copyright;
  panel.licence = copyright.licenceText;
  platform::CreditSection credits;
  credits.title = kLibrariesCredit;
  for (const auto& library : libraries)
    credits.entries.push_back(libraryCredit(library));
  // The section joins the panel only when it has entries, so no bare heading is shown.
  if (!credits.entries.empty()) panel.credits.push_back(std::move(credits));
  return panel;
}

}  // namespace tarsel::app
