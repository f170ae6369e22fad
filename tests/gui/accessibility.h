// The application's windows as assistive technology sees them, through
// AT-SPI (tests/helpers/atspi_probe.py), on an accessibility bus of the
// test's own: the one its private session bus starts, so that parallel
// tests never read each other's applications.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/session_bus.h"

namespace tarsel::test {

class Accessibility {
 public:
  explicit Accessibility(const SessionBus& bus);

  // What the application needs to speak on this bus: the session bus, the
  // accessibility bus and its toolkit's bridge switched on.
  std::map<std::string, std::string> applicationEnvironment() const;

  // The application's accessible tree: {role, name, text?, children?}.
  // Null when it cannot be read.
  nlohmann::json tree(pid_t pid) const;
  // Performs the action of the first object with this role and name; false
  // when there is none within a few seconds.
  bool act(pid_t pid, const std::string& role, const std::string& name) const;
  // The object with the keyboard focus: {role, name, expanded, checked};
  // null when nothing has it or the tree cannot be read.
  nlohmann::json focused(pid_t pid) const;

 private:
  std::string run(const std::string& arguments) const;
  std::string sessionBus_;
  std::string address_;
};

// Every node of a tree with this role, depth first.
std::vector<nlohmann::json> nodesWithRole(const nlohmann::json& tree, const std::string& role);
// The first node with this role and name; null when there is none.
nlohmann::json findNode(const nlohmann::json& tree, const std::string& role, const std::string& name);
// The names of every node below `tree`, depth first.
std::vector<std::string> namesBelow(const nlohmann::json& tree);

}  // namespace tarsel::test
