// Variables the shell sets for the toolkit and the web engine's own
// processes, which read them from the environment they inherit.
//
// They are set in the shell's environment before the toolkit starts, and
// only where the user has not set them: a user's own setting wins. The
// engine is started without them (see engine/launcher.h).
#pragma once

#include <string>
#include <vector>

namespace tarsel::platform {

// Before any other thread runs. Sets `name` unless it is set already.
void setToolkitVariable(const std::string& name, const std::string& value);

// Before any other thread runs. Gives the toolkit `value` in place of the
// value the user set for `name`; nothing when the user set none. The engine
// still gets the user's.
void replaceToolkitVariable(const std::string& name, const std::string& value);

// On the main thread, where the toolkit may change the environment: the
// shell's environment now ("NAME=value" entries), without the variables
// setToolkitVariable set, and with the user's values of those
// replaceToolkitVariable replaced.
std::vector<std::string> environmentWithoutToolkitVariables();

}  // namespace tarsel::platform
