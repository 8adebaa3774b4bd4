// Answers written by the writers of sidtrack-schedule, laid out in memory:
// the sink's buffer drained into a string each time it fills.
#include <new>

#include "serve/serve.hpp"

namespace sidtrack {
namespace {

bool append(void* text, const char* bytes, std::size_t size) {
  try {
    static_cast<std::string*>(text)->append(bytes, size);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace

text_collector::text_collector() {
  out_.drain = &append;
  out_.drain_context = &text_;
}

text_collector::~text_collector() = default;

bool text_collector::take(std::string& text) {
  if (!flush(out_)) return false;
  text = std::move(text_);
  text_.clear();
  return true;
}

}  // namespace sidtrack
