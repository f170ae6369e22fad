// Engine output, cut into chunks, through the line reader and the event
// call of a conversion run (`emit` of the application state on the
// in-memory desktop).
//
// Input: one header byte, then chunk sizes, then the output bytes.
//   bits 0-2   how many chunk-size bytes follow (0: the output in one chunk)
//   bits 3-5   the run id (table below)
// Chunk k holds size[k mod count] + 1 bytes.
//
// The lines handed over do not depend on the chunking and are exactly the
// bytes between line feeds (and the rest after the last one). Each line
// that is a JSON object or array, and only such a line, becomes one call
// "window.app.onEngineEvent(<id>, <line>)" with the line unchanged, in the
// order of the lines.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "engine/line_reader.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_shell.h"

namespace {

constexpr int64_t kIds[] = {
    0,  7,   -1, 123456789012, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(),
    42, -600};

std::vector<std::string> readLines(std::string_view output, const std::vector<size_t>& chunkSizes,
                                   size_t* pendingBeforeFinish) {
  tarsel::engine::LineReader reader;
  std::vector<std::string> lines;
  auto take = [&](std::string_view line) { lines.emplace_back(line); };
  size_t pos = 0, k = 0;
  while (pos < output.size()) {
    size_t n = chunkSizes.empty() ? output.size() : chunkSizes[k++ % chunkSizes.size()];
    n = std::min(n, output.size() - pos);
    reader.feed(output.substr(pos, n), take);
    pos += n;
  }
  *pendingBeforeFinish = reader.pending();
  reader.finish(take);
  FUZZ_CHECK(reader.pending() == 0);
  return lines;
}

// A JSON text whose top level is an object or an array, with nothing but
// white space around it. The parser would stop at a NUL byte as if the input
// ended there; JSON has no place for one outside a string, nor inside one
// unescaped.
bool isJsonObjectOrArray(const std::string& line, nlohmann::json* value) {
  if (line.find('\0') != std::string::npos) return false;
  *value = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
  return !value->is_discarded() && (value->is_object() || value->is_array());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t header = data[0];
  const size_t sizeCount = std::min<size_t>(header & 7, size - 1);
  const int64_t id = kIds[(header >> 3) & 7];
  std::vector<size_t> chunkSizes;
  for (size_t i = 0; i < sizeCount; ++i)
    chunkSizes.push_back(size_t{data[1 + i]} + 1);
  const std::string_view output(reinterpret_cast<const char*>(data + 1 + sizeCount), size - 1 - sizeCount);

  // The reference: split at every line feed; a non-empty rest is a line too.
  std::vector<std::string> reference;
  size_t start = 0;
  for (size_t i = 0; i < output.size(); ++i) {
    if (output[i] == '\n') {
      reference.emplace_back(output.substr(start, i - start));
      start = i + 1;
    }
  }
  if (start < output.size()) reference.emplace_back(output.substr(start));

  size_t pendingChunked = 0, pendingWhole = 0;
  const auto chunked = readLines(output, chunkSizes, &pendingChunked);
  const auto whole = readLines(output, {}, &pendingWhole);
  FUZZ_CHECK(chunked == reference);
  FUZZ_CHECK(whole == reference);
  FUZZ_CHECK(pendingChunked == output.size() - start);
  FUZZ_CHECK(pendingWhole == pendingChunked);

  // Every line through the run's event call, as the output reader hands it.
  tarsel::fuzz::Shell& s = tarsel::fuzz::shell();
  s.reset();
  for (const auto& line : chunked)
    s.delegate->emit(id, line);
  s.drainMainQueue();

  const std::string prefix = "window.app.onEngineEvent(" + std::to_string(id) + ", ";
  const auto& calls = s.view().scripts;
  size_t next = 0;
  for (const auto& line : chunked) {
    nlohmann::json value;
    if (!isJsonObjectOrArray(line, &value)) continue;
    FUZZ_CHECK(next < calls.size());
    const std::string& call = calls[next++];
    FUZZ_CHECK(call.size() == prefix.size() + line.size() + 1);
    FUZZ_CHECK(call.compare(0, prefix.size(), prefix) == 0);
    FUZZ_CHECK(call.back() == ')');
    const std::string argument = call.substr(prefix.size(), line.size());
    FUZZ_CHECK(argument == line);
    FUZZ_CHECK(nlohmann::json::parse(argument, nullptr, false) == value);
  }
  FUZZ_CHECK(next == calls.size());
  return 0;
}
