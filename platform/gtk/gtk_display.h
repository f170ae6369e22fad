// What the user is told when the application finds no display to open its
// window on.
#pragma once

#include <string>

namespace tarsel::platform::gtk {

// One sentence, after GDK could open no display: which display it tried
// and what was missing there, from the environment GDK read.
std::string noDisplaySentence();

}  // namespace tarsel::platform::gtk
