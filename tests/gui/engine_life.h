// What the end-to-end tests of the engine's life share: the fixture page
// "cued", driven batch by batch, the engine script they run, and looks at
// the keepers and engines the application has running.
#pragma once

#include <sys/types.h>

#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <vector>

#include "support/app_runner.h"
#include "support/process_table.h"

namespace tarsel::test {

// The fixture page "cued" in a bundle (tests/fixtures/pages/cued): batch N
// of bridge messages goes once the test cues it, and the test sees when the
// page has gone through it.
class CuedPage {
 public:
  explicit CuedPage(TestBundle& bundle);
  ~CuedPage();
  CuedPage(const CuedPage&) = delete;
  CuedPage& operator=(const CuedPage&) = delete;

  // Lets the page go on with batch `n` (from 1): these messages; after the
  // last batch the page reports ready.
  void cue(int n, const nlohmann::json& messages, bool last = false);
  // Waits until the page has gone through batch `n`.
  bool waitDone(int n, double seconds);
  // Forgets the batches gone through so far, for another run of the page.
  void forget();

  static constexpr int kBatches = 8;

 private:
  std::string uiDir_;
  int watch_ = -1;
  std::set<int> done_;
};

// A bridge message that runs the engine with these arguments.
nlohmann::json runMessage(int id, std::vector<std::string> args);

// The engine script of these tests. It leaves its marks in $MARKS. By the
// run's first argument:
//   hold-out, hold-err, hold-both  two lines, "bye" on standard error, exit
//                3; leaves a process behind that holds standard output,
//                standard error or both until $MARKS/release exists, then
//                writes a mebibyte into each and marks holder-done
//   wait-for N   marks N-started, waits for $MARKS/N, one line
//   slow         marks slow-started, one line after 5 seconds, marks
//                slow-ended
//   mark N       marks N, one line
//   flood N      N bytes without a line feed, then a line feed and {"n":2}
//   (other)      one line {"n":1}
// Queries answer at once, "idle" and {"state":"ok"}, unless the script
// `queries` given answers them first (it may use $1 and $MARKS).
std::string engineScript(const std::string& queries = "");

// The keepers among the children of `parent` that have not exited.
std::vector<ProcessEntry> keepersOf(pid_t parent);
// The children of `parent` (not exited) whose executable ends in `name`.
std::vector<ProcessEntry> childrenNamed(pid_t parent, const std::string& name);

}  // namespace tarsel::test
