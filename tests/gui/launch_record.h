// The "launches" fixture page's record, for the end-to-end tests of
// launches: every paths call the page got, written to a file by a test
// engine that the page runs each time its record grows.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "support/app_runner.h"

namespace tarsel::test {

// The engine script: a run's fifth argument is the page's record ("--flux",
// "--lang", "en", "--dry-run", the record); it goes to `file`, with the
// process id of the application that started the engine beside it.
inline std::string recordingEngine(const std::string& file) {
  return "case \"$1\" in --flux) printf '%s' \"$5\" > '" + file + ".tmp' && mv '" + file + ".tmp' '" + file +
         "'; echo $PPID > '" + file + ".pid';; esac\n";
}

// Puts the page and its recording engine into `bundle`; gives the record's
// file.
inline std::string useLaunchRecorder(TestBundle& bundle) {
  bundle.usePage("launches");
  std::string file = bundle.scratch("record") + "/calls.json";
  bundle.useEngineScript(recordingEngine(file));
  return file;
}

// The record once it holds at least `count` calls, and then a moment longer
// so that a call too many shows; a discarded value on timeout.
inline nlohmann::json waitForCalls(const std::string& file, size_t count, double timeoutSeconds = 30) {
  auto read = [&] {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return nlohmann::json(nlohmann::json::value_t::discarded);
    return nlohmann::json::parse(readFile(file), nullptr, false);
  };
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  while (std::chrono::steady_clock::now() < deadline) {
    auto calls = read();
    if (calls.is_array() && calls.size() >= count) {
      std::this_thread::sleep_for(std::chrono::milliseconds(700));
      return read();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return nlohmann::json(nlohmann::json::value_t::discarded);
}

// One call of the record: the paths, sent after "ready".
inline nlohmann::json readyCall(const std::vector<std::string>& paths) {
  return {{"paths", paths}, {"ready", true}};
}

}  // namespace tarsel::test
