// The engine output line that both sides of the forwarding benchmark send:
// a small JSON object, numbered so that the page can check the order.
#pragma once

#include <string>

namespace tarsel::bench {

inline std::string benchLine(long n) {
  return "{\"type\":\"progress\",\"n\":" + std::to_string(n) +
         ",\"session\":\"/sessions/Bench Song.ptx\",\"stage\":\"tracks\",\"done\":false}";
}

}  // namespace tarsel::bench
