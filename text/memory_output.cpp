// The sink laid out in memory: its buffer drained into a string.
#include <new>

#include "text/text.hpp"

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

memory_output::memory_output() {
  out_.drain = &append;
  out_.drain_context = &text_;
}

bool memory_output::take(std::string& text) {
  if (!flush(out_)) return false;
  text = std::move(text_);
  text_.clear();
  return true;
}

}  // namespace sidtrack
