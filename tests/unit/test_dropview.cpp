// The drop target: hovering and drops, as sequences of drag events.
#include "shell_fixture.h"

namespace tarsel::test {
namespace {

using platform::DragOperation;
using platform::fake::FakeDraggingInfo;

// Feeds the drop view sequences of drag events and compares both its answers and the page calls
// that result. A case lists events with the answer expected for each; the test plays them in order
// on one launched shell, then compares the whole call log. The tests after it use a bare view or
// callbacks kept past the delegate's end, to show what the view does without its owner.
enum class Step { Enter, Update, Exit, Drop };

// files without a value means a drag that carries no files, such as text; an empty list is a
// separate case and must be answered the same way.
struct DragEvent {
  Step step;
  std::optional<std::vector<std::string>> files;
  // What the view answers: an operation for Enter/Update, accepted for Drop.
  int answer;
};

// pageCalls is the entire log in order, so an extra or repeated call fails the case.
struct DragCase {
  const char* name;
  std::vector<DragEvent> events;
  std::vector<std::string> pageCalls;
};

// GoogleTest finds this by argument type and prints the case's name instead of its raw bytes.
void PrintTo(const DragCase& c, std::ostream* os) {
  *os << c.name;
}

const std::vector<std::string> kThree = {"/s/One.ptx", "/s/Two \"2\".ptx", "/s/folder"};
// Cast to int so that one answer field can hold an operation for a hover and 0 or 1 for a drop.
constexpr int kNone = static_cast<int>(DragOperation::None);
constexpr int kCopy = static_cast<int>(DragOperation::Copy);

class DropSequences : public ShellTest, public ::testing::WithParamInterface<DragCase> {};

TEST_P(DropSequences, ReachThePageAsHoverAndPathCalls) {
  launch();
  scripts().clear();
  auto& drop = *delegate->web;
  for (const auto& e : GetParam().events) {
    FakeDraggingInfo info(e.files);
    switch (e.step) {
      case Step::Enter:
        EXPECT_EQ(static_cast<int>(drop.draggingEntered(info)), e.answer);
        break;
      case Step::Update:
        EXPECT_EQ(static_cast<int>(drop.draggingUpdated(info)), e.answer);
        break;
      case Step::Exit:
        drop.draggingExited(&info);
        break;
      // A drop is three calls in this order: prepare, perform, conclude. The first two must agree
      // on whether it is accepted, and conclude runs even after a refusal.
      case Step::Drop:
        EXPECT_EQ(drop.prepareForDragOperation(info), e.answer != 0);
        EXPECT_EQ(drop.performDragOperation(info), e.answer != 0);
        drop.concludeDragOperation(&info);
        break;
    }
  }
  settle(0.1);
  EXPECT_EQ(scripts(), GetParam().pageCalls);
}

// Only an Enter with files sends true, and updates send nothing. A leave or a drop sends false
// even if no true came before, and an accepted drop sends it ahead of its paths. The case names
// become test names, so they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, DropSequences,
    ::testing::Values(
        DragCase{"dropOfThreeFiles",
                 {{Step::Enter, kThree, kCopy}, {Step::Update, kThree, kCopy}, {Step::Drop, kThree, 1}},
                 {"window.app.onDragOver(true)", "window.app.onDragOver(false)",
                  R"(window.app.addPaths(["\/s\/One.ptx","\/s\/Two \"2\".ptx","\/s\/folder"]))"}},
        DragCase{
            "enterLeaveEnter",
            {{Step::Enter, kThree, kCopy}, {Step::Exit, kThree, 0}, {Step::Enter, kThree, kCopy}},
            {"window.app.onDragOver(true)", "window.app.onDragOver(false)", "window.app.onDragOver(true)"}},
        DragCase{"movingSendsNothing",
                 {{Step::Update, kThree, kCopy},
                  {Step::Update, kThree, kCopy},
                  {Step::Update, std::nullopt, kNone}},
                 {}},
        DragCase{"textOnlyIsRefusedButItsLeaveIsReported",
                 {{Step::Enter, std::nullopt, kNone},
                  {Step::Update, std::nullopt, kNone},
                  {Step::Exit, std::nullopt, 0}},
                 {"window.app.onDragOver(false)"}},
        DragCase{"dropWithoutFiles", {{Step::Drop, std::nullopt, 0}}, {"window.app.onDragOver(false)"}},
        DragCase{
            "emptyListCountsAsNoFiles",
            {{Step::Enter, std::vector<std::string>{}, kNone}, {Step::Drop, std::vector<std::string>{}, 0}},
            {"window.app.onDragOver(false)"}},
        DragCase{"folderIsPassedOn",
                 {{Step::Enter, std::vector<std::string>{"/Sessions"}, kCopy},
                  {Step::Drop, std::vector<std::string>{"/Sessions"}, 1}},
                 {"window.app.onDragOver(true)", "window.app.onDragOver(false)",
                  R"(window.app.addPaths(["\/Sessions"]))"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The answers depend on the dragged files alone, not on whether anyone listens. The leave at the
// end passes null, so the view must not rely on having drag info there.
TEST(DropWebView, WithoutCallbacksADropIsStillAccepted) {
  dropview::DropWebView view;
  FakeDraggingInfo info(kThree);
  EXPECT_EQ(view.draggingEntered(info), DragOperation::Copy);
  EXPECT_TRUE(view.prepareForDragOperation(info));
  EXPECT_TRUE(view.performDragOperation(info));
  view.draggingExited(nullptr);
}

TEST(DropWebView, EveryCallReadsTheDragAfresh) {
  dropview::DropWebView view;
  FakeDraggingInfo info(kThree);
  view.draggingEntered(info);
  view.draggingUpdated(info);
  view.draggingUpdated(info);
  view.prepareForDragOperation(info);
  view.performDragOperation(info);
  // One read for each of the five calls: entered, two updates, prepare and perform. A list kept
  // from an earlier call would lower the count.
  EXPECT_EQ(info.reads, 5);
}

TEST_F(ShellTest, DropCallbacksDoNothingOnceTheStateIsGone) {
  launch();
  // The callbacks are copied out because the view that holds them is not available after the
  // reset.
  auto onPaths = delegate->web->onPaths;
  auto onDrag = delegate->web->onDrag;
  // Held here so that the channel outlives the delegate and its owners can be counted: 1 means
  // this variable alone.
  auto page = delegate->page();
  delegate.reset();
  onPaths({"/a"});
  onDrag(true);
  // A queued page call would hold the page channel until it runs.
  EXPECT_EQ(page.use_count(), 1);
  settle(0.05);
}

}  // namespace
}  // namespace tarsel::test
