/*
 * Asks an accessibility bus about an application through shell commands and reads the answers back
 * as text or JSON. The constructor must first learn that bus's address from the session bus; each
 * later query hands both addresses to a new probe process, so no connection is held between calls.
 * The free functions search trees already fetched, and a null tree simply yields no matches.
 */
#include "gui/accessibility.h"

#include <stdexcept>

#include "support/app_runner.h"

namespace tarsel::test {
namespace {

constexpr const char* kProbe = TARSEL_TEST_SOURCE_DIR "/tests/helpers/atspi_probe.py";

// Adds a node before descending into its children, so an outer match precedes those nested in it;
// findNode relies on this order.
void collect(const nlohmann::json& node, const std::string& role, std::vector<nlohmann::json>& out) {
  if (!node.is_object()) return;
  if (node.value("role", "") == role) out.push_back(node);
  if (node.contains("children")) {
    for (const auto& child : node["children"])
      collect(child, role, out);
  }
}

void collectNames(const nlohmann::json& node, std::vector<std::string>& out) {
  if (!node.is_object() || !node.contains("children")) return;
  for (const auto& child : node["children"]) {
    // A nameless child still adds an empty string, keeping one entry per node; the root's own name
    // is left out.
    out.push_back(child.value("name", ""));
    collectNames(child, out);
  }
}

}  // namespace

Accessibility::Accessibility(const SessionBus& bus) : sessionBus_(bus.address()) {
  // The session bus starts the accessibility bus when it is first asked
  // for it; the answer is a quoted address in a tuple: ('unix:...',)
  std::string reply =
      shell("env DBUS_SESSION_BUS_ADDRESS=" + shellQuote(sessionBus_) +
            " timeout 20 gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus "
            "--method org.a11y.Bus.GetAddress");
  auto start = reply.find('\'');
  auto end = reply.rfind('\'');
  // A lone quote gives end == start and is refused too. For ('unix:a',) the quotes are at 1 and 8,
  // so substr(2, 6) gives unix:a.
  if (start == std::string::npos || end <= start) throw std::runtime_error("no accessibility bus: " + reply);
  address_ = reply.substr(start + 1, end - start - 1);
}

std::map<std::string, std::string> Accessibility::applicationEnvironment() const {
  // An empty value takes the runner's NO_AT_BRIDGE away.
  return {{"DBUS_SESSION_BUS_ADDRESS", sessionBus_}, {"AT_SPI_BUS_ADDRESS", address_}, {"NO_AT_BRIDGE", ""}};
}

// The arguments join the command line unquoted, so callers must quote any free text themselves, as
// act() does.
std::string Accessibility::run(const std::string& arguments) const {
  return shell("env DBUS_SESSION_BUS_ADDRESS=" + shellQuote(sessionBus_) + " AT_SPI_BUS_ADDRESS=" +
               shellQuote(address_) + " timeout 30 /usr/bin/python3 " + shellQuote(kProbe) + " " + arguments);
}

nlohmann::json Accessibility::tree(pid_t pid) const {
  try {
    return nlohmann::json::parse(run("tree " + std::to_string(pid)));
  } catch (const std::exception&) {
    return nullptr;
  }
}

bool Accessibility::act(pid_t pid, const std::string& role, const std::string& name) const {
  try {
    // The comparison is exact, newline included: any other output counts as failure.
    return run("act " + std::to_string(pid) + " " + shellQuote(role) + " " + shellQuote(name)) == "done\n";
  } catch (const std::exception&) {
    return false;
  }
}

nlohmann::json Accessibility::focused(pid_t pid) const {
  try {
    return nlohmann::json::parse(run("focus " + std::to_string(pid)));
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::vector<nlohmann::json> nodesWithRole(const nlohmann::json& tree, const std::string& role) {
  std::vector<nlohmann::json> out;
  collect(tree, role, out);
  return out;
}

nlohmann::json findNode(const nlohmann::json& tree, const std::string& role, const std::string& name) {
  for (const auto& node : nodesWithRole(tree, role)) {
    if (node.value("name", "") == name) return node;
  }
  return nullptr;
}

std::vector<std::string> namesBelow(const nlohmann::json& tree) {
  std::vector<std::string> out;
  collectNames(tree, out);
  return out;
}

}  // namespace tarsel::test
