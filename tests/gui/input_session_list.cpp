// The session list as assistive technology reads it through AT-SPI: a list
// named "Sessions" whose items are the rows, one each, so that a screen
// reader can say how many there are. (WebKit takes the list role away from
// a list drawn without bullets unless the page states it.) It runs alone,
// as the Input tests do: on a busy machine the accessibility registry may
// not answer at all.
#include <gtest/gtest.h>

#include <filesystem>

#include "accessibility.h"
#include "input_desktop.h"

namespace tarsel::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TEST(InputSessionList, IsAListWithAnItemPerSessionForAssistiveTechnology) {
  SessionBus bus;
  Accessibility a11y(bus);
  TestBundle bundle;
  std::vector<std::string> args;
  for (const char* name : {"Demo Song.ptx", "Live Set.ptx"}) {
    std::string copy = bundle.scratch("sessions") + "/" + name;
    fs::copy_file(std::string(TARSEL_TEST_SOURCE_DIR) + "/samples/" + name, copy);
    args.push_back(copy);
  }
  auto env = a11y.applicationEnvironment();
  env.emplace("TARSEL_DEMO_DELAY_MS", "0");
  AppRun app(bundle, args, env);
  ASSERT_FALSE(waitForMainWindow(app).empty());

  json list;
  auto items = [&] {
    std::vector<json> out;
    for (const auto& child : list.value("children", json::array()))
      if (child.value("role", "") == "list item") out.push_back(child);
    return out;
  };
  // The accessibility registry can be slow to answer on a busy machine.
  bool found = waitUntil(90, [&] {
    list = findNode(a11y.tree(app.pid()), "list", "Sessions");
    return list.is_object() && items().size() == 2;
  });
  ASSERT_TRUE(found) << a11y.tree(app.pid()).dump(1);
  EXPECT_EQ(list.value("children", json::array()).size(), 2u) << list.dump(1);
  for (const auto& item : items()) {
    auto names = namesBelow(item);
    bool named = false;
    for (const auto& n : names)
      named = named || n.find("Demo Song.ptx") != std::string::npos ||
              n.find("Live Set.ptx") != std::string::npos;
    EXPECT_TRUE(named) << item.dump(1);
  }
}

}  // namespace
}  // namespace tarsel::test
