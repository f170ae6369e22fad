// The operations the shell needs of the desktop: application and event loop,
// window, web view, dialogs, drag data and the file manager. The core is
// written against these interfaces only; platform/gtk implements them with
// GTK 3 and WebKitGTK, platform/fake keeps them in memory for unit tests.
//
// Every call here is made on the main thread, and every callback arrives on it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarsel::platform {

// ---------------------------------------------------------------- values

// What a script evaluation produced. JavaScript numbers are doubles.
struct ScriptValue {
  enum class Kind { None, String, Number, Boolean, Other };
  Kind kind = Kind::None;
  std::string text;      // Kind::String
  double number = 0;     // Kind::Number
  bool boolean = false;  // Kind::Boolean

  static ScriptValue none() { return {}; }
  static ScriptValue ofString(std::string s) {
    ScriptValue v;
    v.kind = Kind::String;
    v.text = std::move(s);
    return v;
  }
  static ScriptValue ofNumber(double n) {
    ScriptValue v;
    v.kind = Kind::Number;
    v.number = n;
    return v;
  }
  bool isString() const { return kind == Kind::String; }
  bool isIntegerZero() const { return kind == Kind::Number && number == 0; }
};

// A message posted by the page to the "native" handler. The body travels as
// JSON text; it is empty when the posted value had no JSON form.
//
// Every message comes from the page's main frame: a web view gives inner
// frames no way to post at all, so a message needs no mark of its frame.
struct ScriptMessage {
  std::optional<std::string> bodyJson;
};

enum class EditCommand { Undo, Redo, Cut, Copy, Paste, SelectAll };

enum class DragOperation { None = 0, Copy = 1 };

// The data of a drag in progress. readFileURLs gives the file-system paths of
// the file URLs the drag carries, in the drag's order; nothing when the drag
// carries no file URL or its data cannot be read.
class DraggingInfo {
 public:
  virtual ~DraggingInfo() = default;
  virtual std::optional<std::vector<std::string>> readFileURLs() const = 0;
};

// Receives the drag-and-drop events of the web view. The view never hands a
// drag to the web engine itself.
class DragDestination {
 public:
  virtual ~DragDestination() = default;
  virtual DragOperation draggingEntered(const DraggingInfo& info) = 0;
  virtual DragOperation draggingUpdated(const DraggingInfo& info) = 0;
  virtual void draggingExited(const DraggingInfo* info) = 0;
  virtual bool prepareForDragOperation(const DraggingInfo& info) = 0;
  virtual bool performDragOperation(const DraggingInfo& info) = 0;
  virtual void concludeDragOperation(const DraggingInfo* info) = 0;
};

// Receives what the web view asks of its owner.
class WebViewHost {
 public:
  virtual ~WebViewHost() = default;
  // Asked for every navigation: main frame, inner frames, new windows. The
  // answer (true: allow) is given before returning.
  virtual bool decidePolicyForNavigation(const std::optional<std::string>& url) = 0;
  // A message of the main frame's document (see ScriptMessage). It is the
  // host's to keep or take apart: its body may be large.
  virtual void didReceiveScriptMessage(ScriptMessage message) = 0;
  // The web process ended without being asked to (a crash, or the memory
  // limit); the page is gone until it is loaded again.
  virtual void webProcessTerminated() = 0;
  // The page's reads cannot be kept to its folder, so the view does not load
  // it, now or later. The reason is a sentence for the user.
  virtual void pageRestrictionFailed(const std::string& reason) = 0;
  // The web process stopped answering the view (a page that spins in a
  // loop, say), or answers again. A new web process starts out responsive.
  virtual void webProcessResponsivenessChanged(bool responsive) = 0;

  // The sandbox the view was asked for cannot start here, so the view does
  // not load the page, now or later. The reason is a sentence for the user.
  virtual void sandboxUnavailable(const std::string& reason) = 0;
};

struct WebViewConfig {
  // Evaluated at document start in the main frame only, before any script of
  // the page.
  std::string documentStartScript;
  // The folder the page may read from, for the view's whole life; loads of
  // file locations outside it are refused. The URL is the folder's file URL,
  // encoded as the page's own address is, with a final "/".
  std::string pageFolder;
  std::string pageFolderURL;
  // The page's web content runs in the desktop's sandbox for web content,
  // with nothing of the file system but what it needs and its folder.
  bool sandboxed = true;
};

class WebView {
 public:
  virtual ~WebView() = default;
  // Fire and forget: the result and any error are thrown away.
  virtual void evaluateJavaScript(const std::string& script) = 0;
  virtual void evaluateJavaScript(const std::string& script,
                                  std::function<void(const ScriptValue&)> completion) = 0;
  // The address of the document the view shows, if any.
  virtual std::optional<std::string> url() const = 0;
  // Reads stay within the view's page folder (WebViewConfig).
  virtual void loadFileURL(const std::string& fileUrl) = 0;
  // PNG data of the visible part of the view, or nothing.
  virtual void takeSnapshot(std::function<void(std::optional<std::string> png)> completion) = 0;
  virtual void performEditingCommand(EditCommand command) = 0;
  // Ends the web process at once, as a crash would, but without
  // webProcessTerminated: a page that does not respond cannot take a load.
  // The view shows nothing until the next load.
  virtual void terminateWebProcess() = 0;
  // The handler runs each time the document that evaluates scripts goes
  // away: the web process ended, or another load (a reload too) began.
  // Completions of evaluations handed over before then may never come.
  // nullptr removes it.
  virtual void setDocumentGoneHandler(std::function<void()> handler) = 0;
  // Scales the whole page, text and pictures alike; 1 is its own size.
  virtual void setZoomLevel(double level) = 0;
  // Shows `text`, a short sentence, in place of the page while there is
  // none, so that the window never looks broken; the next load takes it
  // away.
  virtual void showNotice(const std::string& text) = 0;
};

struct Color {
  double red = 0, green = 0, blue = 0, alpha = 1;
};

// The window shows the web view as its content, which always fills it. Its
// appearance is dark: the backend asks for the dark variant of the desktop's
// theme for the whole application, before the first window is made.
struct WindowConfig {
  std::string title;
  int contentWidth = 960;
  int contentHeight = 660;
  int minWidth = 760;
  int minHeight = 520;
  // Shown wherever the page draws nothing, and until it first paints.
  Color background;
  // A folder of icon themes (hicolor/scalable/apps/...) that holds the
  // application's icon, looked in before the desktop's own; empty: the
  // desktop's only.
  std::string iconFolder;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual void center() = 0;
  // Keeps the frame between launches under this name; a frame saved earlier
  // is applied at once.
  virtual void setFrameAutosaveName(const std::string& name) = 0;
  // Shows the window as the key window and brings the application forward.
  virtual void makeKeyAndOrderFront() = 0;
  // Shows the window without activating the application.
  virtual void orderFrontRegardless() = 0;
  virtual void performClose() = 0;
  virtual void miniaturize() = 0;
  // Speaks the text to assistive technology (a screen reader), without
  // moving the keyboard focus.
  virtual void announce(const std::string& text) = 0;
};

// Receives what the application object and the window ask of the shell.
class ApplicationHost {
 public:
  virtual ~ApplicationHost() = default;
  // In the instance that runs the application (not in a launch that hands
  // its arguments to one already running), before the toolkit starts: work
  // that start-up will need can begin here, beside the toolkit's own.
  virtual void applicationWillFinishLaunching() = 0;
  virtual void applicationDidFinishLaunching() = 0;
  virtual bool applicationShouldTerminateAfterLastWindowClosed() = 0;
  // true: quit now; false: stay.
  virtual bool applicationShouldTerminate() = 0;
  virtual bool windowShouldClose() = 0;
  virtual void applicationDidBecomeActive() = 0;
  // The File menu's own action.
  virtual void choose() = 0;
  // The application menu's Reload.
  virtual void reloadPage() = 0;
  // A launch: first the application's own, then each later launch that the
  // desktop hands to this running instance. `arguments` are the launch's
  // whole argument list (program path first) without the toolkit's own
  // options; `workingDirectory` is the launching process's working folder,
  // empty when unknown.
  virtual void applicationDidReceiveCommandLine(const std::vector<std::string>& arguments,
                                                const std::string& workingDirectory) = 0;
};

// ---------------------------------------------------------------- menus

enum class MenuAction {
  None,
  About,
  Reload,  // handled by ApplicationHost::reloadPage
  Hide,
  Quit,
  Choose,  // handled by ApplicationHost::choose
  Close,
  Undo,
  Redo,
  Cut,
  Copy,
  Paste,
  SelectAll,
  Minimize,
};

struct MenuItem {
  bool separator = false;
  std::string title;
  MenuAction action = MenuAction::None;
  // One character; an upper-case letter also needs Shift. Empty: no key.
  std::string keyEquivalent;
  // true when the item goes to the shell itself rather than to the focused
  // content.
  bool targetsHost = false;

  static MenuItem separatorItem() {
    MenuItem m;
    m.separator = true;
    return m;
  }
};

struct Menu {
  std::string title;
  std::vector<MenuItem> items;
};

// A step of the page's zoom, asked for with the desktop's usual keys.
enum class ZoomStep { In, Out, Reset };

struct MainMenu {
  std::vector<Menu> menus;
  // Index into menus of the menu that lists the application's windows.
  int windowsMenu = -1;
};

// ---------------------------------------------------------------- about the application

// A library the application uses, with its version where it is known.
struct Library {
  std::string name;
  std::string version;  // empty when not known
};

// What the desktop can tell about itself, for the log and for bug reports.
// Empty texts are not known.
struct DesktopFacts {
  // The toolkit's libraries, with the versions running now.
  std::vector<Library> libraries;
  std::string operatingSystem;  // as the system names itself
  std::string displayServer;    // "X11", "Wayland", ...
  std::string desktop;          // the desktop environment
  // Whether the web content runs in a sandbox, and why not when it does not.
  std::string webSandbox;
};

struct CreditSection {
  std::string title;
  std::vector<std::string> entries;
};

// The About dialog.
struct AboutPanel {
  std::string name;
  std::string version;
  std::string comments;  // one line on what the application does
  std::string website;
  std::string copyright;
  std::string licence;  // the licence's whole text, as the package states it
  std::vector<CreditSection> credits;
  // The text that its "Copy Debug Information" button puts on the
  // clipboard, made when the button is pressed.
  std::function<std::string()> debugInformation;
  // One sentence shown with that button: what the text leaves out.
  std::string debugInformationNote;
};

// The keyboard-shortcuts window: groups of shortcuts, each a title and a key
// equivalent as a menu item has it.
struct Shortcut {
  std::string title;
  std::string keyEquivalent;
};

struct ShortcutGroup {
  std::string title;
  std::vector<Shortcut> shortcuts;
};

struct Shortcuts {
  // The key equivalent that opens the window.
  std::string openKey;
  std::vector<ShortcutGroup> groups;
};

// ---------------------------------------------------------------- dialogs

struct OpenPanelOptions {
  bool canChooseFiles = false;
  bool canChooseDirectories = false;
  bool allowsMultipleSelection = false;
  std::string prompt;
};

enum class AlertStyle { Warning, Informational, Critical };

struct AlertSpec {
  AlertStyle style = AlertStyle::Warning;
  std::string messageText;
  std::string informativeText;
  // A line the user is to type or paste as it stands (a command), shown
  // apart in a fixed-width font that can be selected and copied.
  std::string command;
  // What a tool said, for those who want it, shown apart under the rest.
  std::string detail;
  // In order; the first is the default button. Empty: one default button.
  std::vector<std::string> buttons;
};

// Response of an alert: the index of the button that ended it, or -1 when it
// was dismissed otherwise (also when the application quit under it).
constexpr int kAlertDismissed = -1;

// Names one alert sheet; 0 names none. Names are not used twice.
using AlertSheet = uint64_t;

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Every call shows a new dialog, modal for the window, and returns at once.
  // The completion runs once: with the chosen paths in the panel's order, or
  // nothing when the user cancelled. An open panel gives a file chosen on
  // another computer by its location ("scheme://..."), which no path is.
  virtual void beginOpenPanel(Window& parent, const OpenPanelOptions& options,
                              std::function<void(std::optional<std::vector<std::string>>)> completion) = 0;
  virtual void beginSavePanel(Window& parent, const std::string& suggestedName,
                              std::function<void(std::optional<std::string>)> completion) = 0;
  // The result names the sheet for endAlertSheet.
  virtual AlertSheet beginAlertSheet(Window& parent, const AlertSpec& alert,
                                     std::function<void(int response)> completion) = 0;
  // Ends a sheet that is still open as a dismissal does: its completion runs
  // with kAlertDismissed. A sheet that has ended already is left alone.
  virtual void endAlertSheet(AlertSheet sheet) = 0;
  // Blocks until the user has dismissed the alert.
  virtual int runModalAlert(const AlertSpec& alert) = 0;
};

// What the application's launcher icon (in a dock or a task bar) shows over
// the icon itself: a progress bar and a count, each only when it has a value.
struct LauncherEntry {
  std::optional<double> progress;  // from 0 to 1
  std::optional<int64_t> count;
  bool operator==(const LauncherEntry&) const = default;
};

class Workspace {
 public:
  virtual ~Workspace() = default;
  // Opens the file manager with these files selected. `done` runs once,
  // perhaps at once, when the desktop has taken the request or given up on
  // it (within a few seconds, however the desktop's services answer), and
  // not after the workspace has gone.
  virtual void activateFileViewerSelecting(const std::vector<std::string>& paths,
                                           std::function<void()> done) = 0;
};

// ---------------------------------------------------------------- application

class Application {
 public:
  virtual ~Application() = default;
  // The host is not owned; it must outlive run().
  virtual void setHost(ApplicationHost* host) = 0;
  // Runs the event loop until the application terminates.
  virtual int run() = 0;
  // The quit request: asks the host, and stops the event loop when it
  // agrees. A quit that goes ahead first ends every dialog still open (their
  // completions see a dismissal, a modal alert returns kAlertDismissed), so
  // that no nested loop holds the quit.
  virtual void terminate() = 0;
  virtual void setMainMenu(const MainMenu& menu) = 0;
  // Shows the About dialog that setAboutPanel gave.
  virtual void orderFrontStandardAboutPanel() = 0;
  virtual void setAboutPanel(const AboutPanel& panel) = 0;
  // The keyboard-shortcuts window, opened with Ctrl and its open key.
  virtual void setShortcuts(const Shortcuts& shortcuts) = 0;
  // The desktop's keys for zooming the page (Ctrl+plus, Ctrl+minus,
  // Ctrl+0 and their like) call `zoom` with their step; they have no menu
  // item.
  virtual void setPageZoomKeys(std::function<void(ZoomStep)> zoom) = 0;
  // Known once launching has finished.
  virtual DesktopFacts desktopFacts() const = 0;
  virtual void hide() = 0;

  // The web view keeps the host for its whole life; the drop destination is
  // not owned and must outlive the view.
  virtual std::unique_ptr<WebView> createWebView(const WebViewConfig& config,
                                                 std::shared_ptr<WebViewHost> host,
                                                 DragDestination& drop) = 0;
  // The window shows the web view as its content.
  virtual std::unique_ptr<Window> createWindow(const WindowConfig& config, WebView& content) = 0;

  virtual Dialogs& dialogs() = 0;
  virtual Workspace& workspace() = 0;

  // Whether one of the application's windows (dialogs included) is the
  // active window of the desktop.
  virtual bool isActive() const = 0;
  // Shows a desktop notification; a later one with the same `id` replaces
  // it. Activating it brings the application's window forward. An empty
  // body shows the title alone.
  virtual void postNotification(const std::string& id, const std::string& title, const std::string& body) = 0;
  virtual void withdrawNotification(const std::string& id) = 0;
  // Asks the desktop to hold back logging out and suspending, giving
  // `reason` to the user; the result is the cookie for uninhibit, 0 when the
  // desktop offers no such thing.
  virtual uint32_t inhibitLogoutAndSuspend(const std::string& reason) = 0;
  virtual void uninhibit(uint32_t cookie) = 0;
  // What the application's launcher icon shows from now on; an entry with
  // neither value shows the plain icon.
  virtual void setLauncherEntry(const LauncherEntry& entry) = 0;
  // Marks the window as wanting the user's attention (the desktop shows it in
  // its task bar or dock) until cancelled.
  virtual void requestUserAttention() = 0;
  virtual void cancelUserAttentionRequest() = 0;
  // Adds a file to the desktop's recently used files, as opened by this
  // application. An empty `mimeType` leaves the type to the desktop.
  virtual void noteNewRecentDocument(const std::string& path, const std::string& mimeType) = 0;
};

}  // namespace tarsel::platform
