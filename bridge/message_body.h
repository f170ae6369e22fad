// Reading a page message's body: strict JSON, as the page's JSON.stringify
// wrote it. A body may be large (a saved report is one text inside it), so
// the reader keeps at most one more copy of it than the text itself: each
// text goes into the value as the reader found it, without another copy,
// and the caller can move it out from there.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace tarsel::bridge {

// The value of a body's JSON text, with lone surrogate escapes repaired
// first (see replaceLoneSurrogates); a discarded value when the text is not
// one strict JSON value. The text is repaired in place and left as it is
// otherwise.
nlohmann::json readMessageBody(std::string& jsonText);

}  // namespace tarsel::bridge
