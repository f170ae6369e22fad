/*
 * Routes the drag signals of a WebKitWebView subclass to a DropTarget, which turns them into
 * enter, update, exit and drop calls on a DragDestination. GTK delivers dragged data
 * asynchronously, so a motion first requests the URI list and dataReceived reports the drag once
 * the files are known. A drop requests the list again, and dropping_ tells dataReceived which of
 * the two requests it is answering. The drag's state is cleared before the destination hears of an
 * exit or a drop.
 */
#include "platform/gtk/gtk_drop_target.h"

namespace tarsel::platform::gtk {
namespace {

// The files of a drag, as far as they have been read.
class GtkDraggingInfo : public DraggingInfo {
 public:
  explicit GtkDraggingInfo(std::optional<std::vector<std::string>> paths) : paths_(std::move(paths)) {}
  std::optional<std::vector<std::string>> readFileURLs() const override { return paths_; }

 private:
  std::optional<std::vector<std::string>> paths_;
};

// Local file paths of a text/uri-list, in order, as the file system names
// them: the shell decides what becomes of a name that is not UTF-8 (it
// cannot travel to the page as text, and the user is told).
std::optional<std::vector<std::string>> filePathsOf(GtkSelectionData* data) {
  // A negative length is how GTK reports that the data could not be fetched.
  if (!data || gtk_selection_data_get_length(data) < 0) return std::nullopt;
  OwnedTexts uris(gtk_selection_data_get_uris(data));
  if (!uris) return std::nullopt;
  std::vector<std::string> paths;
  for (gchar** u = uris.get(); *u; ++u) {
    // A URI that is not a local file gives null and is skipped, so a mixed list keeps just its
    // local files.
    OwnedText path(g_filename_from_uri(*u, nullptr, nullptr));
    if (path) paths.emplace_back(path.get());
  }
  // A list without local files gives the same answer as a failed read, so callers never see an
  // empty vector.
  if (paths.empty()) return std::nullopt;
  return paths;
}

}  // namespace
}  // namespace tarsel::platform::gtk

// ---------------------------------------------------------------- GObject subclass

G_BEGIN_DECLS
#define TARSEL_TYPE_DROP_WEB_VIEW (tarsel_drop_web_view_get_type())
G_DECLARE_FINAL_TYPE(TarselDropWebView, tarsel_drop_web_view, TARSEL, DROP_WEB_VIEW, WebKitWebView)
G_END_DECLS

struct _TarselDropWebView {
  // GObject needs the parent instance as the first member, since a pointer to this struct is also
  // used as a pointer to its parent.
  WebKitWebView parent;
  // Borrowed, and null while no DropTarget is attached; the handlers below check for that.
  tarsel::platform::gtk::DropTarget* target;
};

G_DEFINE_TYPE(TarselDropWebView, tarsel_drop_web_view, WEBKIT_TYPE_WEB_VIEW)

static gboolean tarsel_drop_web_view_drag_motion(GtkWidget* widget, GdkDragContext* context, gint, gint,
                                                 guint time) {
  auto* target = TARSEL_DROP_WEB_VIEW(widget)->target;
  return target ? target->motion(context, time) : FALSE;
}

static void tarsel_drop_web_view_drag_leave(GtkWidget* widget, GdkDragContext* context, guint time) {
  if (auto* target = TARSEL_DROP_WEB_VIEW(widget)->target) target->leave(context, time);
}

static gboolean tarsel_drop_web_view_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint,
                                               guint time) {
  auto* target = TARSEL_DROP_WEB_VIEW(widget)->target;
  return target ? target->drop(context, time) : FALSE;
}

static void tarsel_drop_web_view_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint,
                                                    GtkSelectionData* data, guint, guint time) {
  if (auto* target = TARSEL_DROP_WEB_VIEW(widget)->target) target->dataReceived(context, data, time);
}

static void tarsel_drop_web_view_class_init(TarselDropWebViewClass* klass) {
  // WebKit's own drag handling never runs: the page must not navigate to a
  // dropped file, and it learns of drags only through the shell.
  GtkWidgetClass* widget = GTK_WIDGET_CLASS(klass);
  widget->drag_motion = tarsel_drop_web_view_drag_motion;
  widget->drag_leave = tarsel_drop_web_view_drag_leave;
  widget->drag_drop = tarsel_drop_web_view_drag_drop;
  widget->drag_data_received = tarsel_drop_web_view_drag_data_received;
}

static void tarsel_drop_web_view_init(TarselDropWebView* self) {
  self->target = nullptr;
}

// ---------------------------------------------------------------- the drop target

namespace tarsel::platform::gtk {

GtkWidget* newDropWebView(WebKitUserContentManager* content, WebKitWebContext* context) {
  // Both properties can be set only at construction, so they are passed here.
  return GTK_WIDGET(g_object_new(TARSEL_TYPE_DROP_WEB_VIEW, "user-content-manager", content, "web-context",
                                 context, nullptr));
}

DropTarget::DropTarget(GtkWidget* view, DragDestination& destination)
    : view_(view), destination_(&destination), uriTargets_(gtk_target_list_new(nullptr, 0)) {
  TARSEL_DROP_WEB_VIEW(view_)->target = this;
  // Drops are ours alone: no default handling, any target.
  gtk_drag_dest_set(view_, static_cast<GtkDestDefaults>(0), nullptr, 0, GDK_ACTION_COPY);
  gtk_target_list_add_uri_targets(uriTargets_.get(), 0);
}

DropTarget::~DropTarget() {
  // The pending idle holds a raw `this`, so it has to be cancelled before the object goes away.
  leaveIdle_.reset();
  TARSEL_DROP_WEB_VIEW(view_)->target = nullptr;
}

gboolean DropTarget::motion(GdkDragContext* context, guint time) {
  if (context != dragContext_) beginDrag(context);
  // The outer optional tells whether the read has finished, the inner one whether it gave files. A
  // drag that offers no URIs is stored as read without files, so the destination still hears of
  // it.
  if (!dragData_) {
    if (!dragRequested_) {
      GdkAtom target = gtk_drag_dest_find_target(view_, context, uriTargets_.get());
      if (target == GDK_NONE) {
        dragData_.emplace(std::nullopt);
      } else {
        // Set before the request because dataReceived clears it; until then, further motions do
        // not ask again.
        dragRequested_ = true;
        gtk_drag_get_data(view_, context, target, time);
      }
    }
    if (!dragData_) {
      // The files are not known yet, so the drag is refused for now and dataReceived sends the
      // real status. TRUE still claims the position, without which GTK would send no leave.
      gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
      return TRUE;
    }
  }
  reportMotion(context, time);
  return TRUE;
}

void DropTarget::leave(GdkDragContext*, guint) {
  // GTK signals a leave just before every drop; the drop cancels this.
  if (leaveIdle_) return;
  leaveIdle_.reset(g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<DropTarget*>(data);
        // Returning G_SOURCE_REMOVE ends the source, so the handle only lets go of it. If it kept
        // the source, the next leave would return early.
        self->leaveIdle_.release();
        // Copied out before endDrag clears dragData_.
        GtkDraggingInfo info(self->dragData_ ? *self->dragData_ : std::nullopt);
        self->endDrag();
        self->destination_->draggingExited(&info);
        return G_SOURCE_REMOVE;
      },
      this, nullptr));
}

gboolean DropTarget::drop(GdkDragContext* context, guint time) {
  // Without this cancel, the idle queued by the preceding leave would report an exit in the middle
  // of the drop.
  leaveIdle_.reset();
  GdkAtom target = gtk_drag_dest_find_target(view_, context, uriTargets_.get());
  if (target == GDK_NONE) {
    GtkDraggingInfo info(std::nullopt);
    endDrag();
    destination_->draggingExited(&info);
    gtk_drag_finish(context, FALSE, FALSE, time);
    return TRUE;
  }
  // The drop reads the drag's data afresh.
  dragContext_ = context;
  // Raised before the request so that dataReceived takes the answer as the drop's and not as a
  // motion's.
  dropping_ = true;
  gtk_drag_get_data(view_, context, target, time);
  return TRUE;
}

void DropTarget::dataReceived(GdkDragContext* context, GtkSelectionData* data, guint time) {
  auto paths = filePathsOf(data);
  if (dropping_) {
    dropping_ = false;
    GtkDraggingInfo info(paths);
    endDrag();
    bool ok = false;
    // A destination that declines in prepareForDragOperation gets an exit instead; conclude
    // follows perform even when perform fails.
    if (destination_->prepareForDragOperation(info)) {
      ok = destination_->performDragOperation(info);
      destination_->concludeDragOperation(&info);
    } else {
      destination_->draggingExited(&info);
    }
    // The source is told whether the drop succeeded, and never to delete its data, since drops
    // here are copies.
    gtk_drag_finish(context, ok, FALSE, time);
    return;
  }
  // An answer can arrive after its drag has left or another has begun; it must not be taken for
  // the current drag's files.
  if (context != dragContext_) return;
  dragData_.emplace(std::move(paths));
  dragRequested_ = false;
  reportMotion(context, time);
}

void DropTarget::beginDrag(GdkDragContext* context) {
  endDrag();
  dragContext_ = context;
}

void DropTarget::endDrag() {
  dragContext_ = nullptr;
  dragData_.reset();
  dragRequested_ = false;
  entered_ = false;
}

// Needs dragData_ to be set. The first report of a drag is an enter and later ones are updates,
// until endDrag clears entered_. An answer other than Copy refuses the drop at this position.
void DropTarget::reportMotion(GdkDragContext* context, guint time) {
  GtkDraggingInfo info(*dragData_);
  DragOperation op;
  if (!entered_) {
    entered_ = true;
    op = destination_->draggingEntered(info);
  } else {
    op = destination_->draggingUpdated(info);
  }
  gdk_drag_status(context, op == DragOperation::Copy ? GDK_ACTION_COPY : static_cast<GdkDragAction>(0), time);
}

}  // namespace tarsel::platform::gtk
