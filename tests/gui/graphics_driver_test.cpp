// The graphics driver in the web process alone: with the DMA-BUF renderer
// off, the application process draws the page's pictures from shared memory
// and loads no EGL driver, while its web process, which draws, loads Mesa's
// and gets the driver list the user started the application with. With the
// renderer on, the application process opens its EGL display as before.
#include <sys/types.h>

#include <optional>

#include "gui/input_desktop.h"
#include "gui/page_life.h"
#include "self_test_run.h"

namespace tarsel::test {
namespace {

const char* const kVendorFiles = "__EGL_VENDOR_LIBRARY_FILENAMES";
// Mesa's EGL driver, as libglvnd loads it.
const char* const kMesaEgl = "libEGL_mesa.so";

bool mapsMesaEgl(pid_t pid) {
  return readFile("/proc/" + std::to_string(pid) + "/maps").find(kMesaEgl) != std::string::npos;
}

// One variable of a process's environment; nullopt when it has none.
std::optional<std::string> environmentValue(pid_t pid, const std::string& name) {
  std::string environ = readFile("/proc/" + std::to_string(pid) + "/environ");
  const std::string prefix = name + "=";
  size_t start = 0;
  while (start < environ.size()) {
    size_t end = environ.find('\0', start);
    if (end == std::string::npos) end = environ.size();
    if (environ.compare(start, prefix.size(), prefix) == 0)
      return environ.substr(start + prefix.size(), end - start - prefix.size());
    start = end + 1;
  }
  return std::nullopt;
}

struct DriverCase {
  const char* name;
  std::map<std::string, std::string> env;
  bool applicationLoadsDriver;
  std::optional<std::string> webProcessVendorFiles;
};

void PrintTo(const DriverCase& c, std::ostream* os) {
  *os << c.name;
}

const DriverCase kDriverCases[] = {
    {"TheShells", {}, false, std::nullopt},
    {"TheUsersDriverList",
     {{kVendorFiles, "/usr/share/glvnd/egl_vendor.d/50_mesa.json"}},
     false,
     "/usr/share/glvnd/egl_vendor.d/50_mesa.json"},
    {"DmaBufRendererOn", {{"WEBKIT_DISABLE_DMABUF_RENDERER", "0"}}, true, std::nullopt},
};

class GraphicsDriver : public ::testing::TestWithParam<DriverCase> {};

TEST_P(GraphicsDriver, IsLoadedWhereThePageIsDrawn) {
  const DriverCase& c = GetParam();
  TestBundle bundle;
  // The page waits, once it has drawn, until go.js is there.
  bundle.usePage("sandbox");
  bundle.useFixtureEngine();
  AppRun app(bundle, {"--selftest", "/sessions/one.ptx"}, c.env);

  pid_t web = -1;
  ASSERT_TRUE(waitUntil(kWindowTimeoutSeconds,
                        [&] {
                          auto found = webProcessesOf(app.pid());
                          if (!found.empty()) web = *found.begin();
                          return web > 0 && mapsMesaEgl(web);
                        }))
      << "the web process loaded no EGL driver\n"
      << app.errorSoFar();
  EXPECT_EQ(mapsMesaEgl(app.pid()), c.applicationLoadsDriver);
  // The web process starts with the application's environment as it is by
  // then.
  EXPECT_EQ(environmentValue(web, kVendorFiles), c.webProcessVendorFiles);

  writeFile(bundle.uiDir() + "/go.js", "");
  SelfTestRun run;
  run.result = app.wait(kRunTimeoutSeconds);
  run.state = stateLine(run.result.out);
  ASSERT_STATE_LINE(run);
  EXPECT_EQ(run.result.exitStatus, 0) << run.result.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, GraphicsDriver, ::testing::ValuesIn(kDriverCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarsel::test
