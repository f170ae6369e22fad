/*
 * Turns a fixed table of key values into Ctrl accelerators of a window's group, each with a
 * closure that owns its copy of the callback and of the step to pass to it.
 */
#include "platform/gtk/gtk_zoom.h"

namespace tarsel::platform::gtk {
namespace {

struct ZoomKey {
  guint keyval;
  ZoomStep step;
};

constexpr ZoomKey kZoomKeys[] = {
    {GDK_KEY_plus, ZoomStep::In},    {GDK_KEY_equal, ZoomStep::In},        {GDK_KEY_KP_Add, ZoomStep::In},
    {GDK_KEY_minus, ZoomStep::Out},  {GDK_KEY_KP_Subtract, ZoomStep::Out}, {GDK_KEY_0, ZoomStep::Reset},
    {GDK_KEY_KP_0, ZoomStep::Reset},
};

using Zoom = std::function<void()>;

}  // namespace

void connectZoomKeys(GtkAccelGroup* accels, const std::function<void(ZoomStep)>& zoom) {
  for (const ZoomKey& key : kZoomKeys) {
    GClosure* closure = g_cclosure_new(
        G_CALLBACK(+[](GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data) -> gboolean {
          (*static_cast<Zoom*>(data))();
          // TRUE tells GTK that the key is handled, which ends its search for another handler.
          return TRUE;
        }),
        new Zoom([zoom, step = key.step] { zoom(step); }), deleteClosureData<Zoom>);
    gtk_accel_group_connect(accels, key.keyval, GDK_CONTROL_MASK, static_cast<GtkAccelFlags>(0), closure);
  }
}

}  // namespace tarsel::platform::gtk
