// Orca, the desktop's screen reader, running beside the application on the
// test's own accessibility bus with speech and braille off
// (tests/helpers/orca_launcher.py). What it would have said is read from its
// debug log.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gui/accessibility.h"
#include "platform/process.h"
#include "support/session_bus.h"
#include "support/temp_dir.h"

namespace tarsel::test {

class ScreenReader {
 public:
  ScreenReader(const SessionBus& bus, const Accessibility& a11y);
  ~ScreenReader();  // ends Orca, which ignores SIGTERM, with SIGKILL
  ScreenReader(const ScreenReader&) = delete;
  ScreenReader& operator=(const ScreenReader&) = delete;

  // Why Orca can't run here (not installed, or it did not come up within
  // a few seconds); empty once it listens.
  const std::string& unavailable() const { return unavailable_; }

  // Everything Orca has said so far, one utterance an entry.
  std::vector<std::string> spoken() const;
  // Waits until an utterance after the first `from` holds `text`; false on
  // timeout.
  bool waitToSay(const std::string& text, size_t from, double timeoutSeconds) const;

 private:
  TempDir dir_;
  std::string log_;
  std::unique_ptr<platform::Process> orca_;
  std::string unavailable_;
};

// The utterances as one text, for messages.
std::string joinedSpeech(const std::vector<std::string>& spoken, size_t from = 0);

}  // namespace tarsel::test
