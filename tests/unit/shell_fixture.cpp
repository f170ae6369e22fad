/*
 * Builds an application bundle on disk and runs the application state against it on the fake
 * desktop. The constructor leaves a bundle with version 9.8.7, a page and an engine that exits
 * with 0. A test replaces those parts first where it needs others, then calls launch, or construct
 * alone. After that it follows the page through the scripts the fake web view has recorded,
 * pumping the main loop while it waits.
 */
#include "shell_fixture.h"

#include <unistd.h>

namespace tarsel::test {

ShellTest::ShellTest() {
  bundle.root = dir.file("Test Bundle");
  writeInfoPlist("9.8.7");
  writeFile(bundle.resources() + "/ui/index.html", "<!doctype html><title>page</title>");
  useEngineScript("exit 0");
  timing.versionTimeoutSeconds = 5;
}

void ShellTest::writeInfoPlist(const std::optional<std::string>& shortVersion) {
  std::string plist =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<plist version=\"1.0\"><dict><key>CFBundleName</key><string>Test</string>";
  // No value leaves the key out, while an empty string writes an empty element. The text goes in
  // as it is, so it must already be valid inside XML.
  if (shortVersion) plist += "<key>CFBundleShortVersionString</key><string>" + *shortVersion + "</string>";
  plist += "</dict></plist>\n";
  writeFile(bundle.infoPlistPath(), plist);
}

void ShellTest::useEngineScript(const std::string& body) {
  writeExecutable(bundle.root + "/Contents/Helpers/tarsel-convert", "#!/bin/sh\n" + body + "\n");
}

void ShellTest::useFixtureEngine() {
  std::string target = bundle.root + "/Contents/Helpers/tarsel-convert";
  ::unlink(target.c_str());
  // exec replaces the shell, so the fixture engine keeps the process id that was started and its
  // exit status is seen directly; "$@" hands on arguments with spaces unsplit.
  writeExecutable(target, "#!/bin/sh\nexec '" TARSEL_TEST_FIXTURE_ENGINE "' \"$@\"\n");
}

void ShellTest::removeEngine() {
  std::string target = bundle.root + "/Contents/Helpers/tarsel-convert";
  ::unlink(target.c_str());
}

void ShellTest::construct(std::vector<std::string> args) {
  args.insert(args.begin(), bundle.root + "/Contents/bin/tarsel-session-converter");
  delegate = std::make_shared<app::AppDelegate>(app, bundle, args, timing);
  // The application gets a plain pointer; the fixture's shared pointer keeps the object alive.
  app.setHost(delegate.get());
}

void ShellTest::launch(std::vector<std::string> args) {
  construct(std::move(args));
  app.run();
}

std::vector<std::string> ShellTest::scriptsStartingWith(const std::string& prefix) {
  std::vector<std::string> out;
  // Without a web view the count is zero, so waitForScripts times out instead of following a null
  // pointer.
  if (!app.webView) return out;
  for (const auto& s : app.webView->scripts) {
    if (s.rfind(prefix, 0) == 0) out.push_back(s);
  }
  return out;
}

bool ShellTest::waitForScripts(const std::string& prefix, size_t count, double timeoutSeconds) {
  return platform::runMainLoopUntil([&] { return scriptsStartingWith(prefix).size() >= count; },
                                    timeoutSeconds);
}

void ShellTest::settle(double seconds) {
  // The condition is never true, so the loop runs for the whole time.
  platform::runMainLoopUntil([] { return false; }, seconds);
}

}  // namespace tarsel::test
