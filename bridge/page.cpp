#include "bridge/page.h"

#include "platform/queue.h"

namespace tarsel::bridge {

void Page::js(std::string script) const {
  platform::postToMain([self = shared_from_this(), script = std::move(script)] {
    if (self->view_) self->view_->evaluateJavaScript(script);
  });
}

std::string Page::call(std::string_view function, std::initializer_list<std::string_view> arguments) {
  std::string s = "window.app.";
  s += function;
  s += '(';
  bool first = true;
  for (auto a : arguments) {
    if (!first) s += ", ";
    first = false;
    s += a;
  }
  s += ')';
  return s;
}

}  // namespace tarsel::bridge
