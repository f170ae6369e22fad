// The stand-in services run until the test that started them ends them,
// and end by themselves after two minutes should it never do so.
#pragma once

#include <glib.h>

namespace tarsel::test {

inline int runMainLoopForAWhile() {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_timeout_add_seconds(
      120,
      [](gpointer l) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(l));
        return G_SOURCE_REMOVE;
      },
      loop);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return 0;
}

}  // namespace tarsel::test
