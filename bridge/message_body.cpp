#include "bridge/message_body.h"

#include <utility>
#include <vector>

#include "bridge/json.h"

namespace tarsel::bridge {
namespace {

using Json = nlohmann::json;

// Builds the value from the reader's events as the library's own builder
// does, but takes over each text and key the reader hands it instead of
// copying it: the reader's buffer holds the text just read and is started
// afresh for the next one.
class TakingBuilder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  explicit TakingBuilder(Json& root) : root_(root) {}

  bool null() { return put(nullptr); }
  bool boolean(bool v) { return put(v); }
  bool number_integer(number_integer_t v) { return put(v); }
  bool number_unsigned(number_unsigned_t v) { return put(v); }
  bool number_float(number_float_t v, const string_t& /*text*/) { return put(v); }
  bool string(string_t& v) { return put(std::move(v)); }
  bool binary(binary_t& v) { return put(Json::binary(std::move(v))); }
  bool start_object(std::size_t /*size*/) { return open(Json::object()); }
  bool key(string_t& k) {
    key_ = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t /*size*/) { return open(Json::array()); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                   const nlohmann::detail::exception& /*error*/) {
    return false;
  }

 private:
  // Where the next value goes: the root, the end of the open list, or the
  // open object's member named by the last key (a repeated key: the last
  // value wins). Containers still open stay where they are meanwhile: only
  // the innermost one grows.
  Json& place(Json&& v) {
    if (open_.empty()) {
      root_ = std::move(v);
      return root_;
    }
    Json& top = *open_.back();
    if (top.is_array()) {
      top.push_back(std::move(v));
      return top.back();
    }
    Json& member = top[std::move(key_)];
    member = std::move(v);
    return member;
  }
  bool put(Json&& v) {
    place(std::move(v));
    return true;
  }
  bool open(Json&& container) {
    open_.push_back(&place(std::move(container)));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  Json& root_;
  std::vector<Json*> open_;
  string_t key_;
};

}  // namespace

nlohmann::json readMessageBody(std::string& jsonText) {
  replaceLoneSurrogates(jsonText);
  Json value;
  TakingBuilder builder(value);
  if (!Json::sax_parse(jsonText, &builder, Json::input_format_t::json, /*strict=*/true))
    return Json(Json::value_t::discarded);
  return value;
}

}  // namespace tarsel::bridge
