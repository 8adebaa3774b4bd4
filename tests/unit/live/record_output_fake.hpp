// A record output of the test's own: the records written to the sink's
// descriptor as the real one writes them, each send logged, with a call
// around it for the test to act on the file.
#ifndef SIDTRACK_TESTS_RECORD_OUTPUT_FAKE_HPP
#define SIDTRACK_TESTS_RECORD_OUTPUT_FAKE_HPP

#include <functional>

#include "live/live.hpp"
#include "scripted_effects.hpp"

namespace sidtrack::testing {

class scripted_records final : public record_output {
 public:
  explicit scripted_records(scripted_effects& effects) : effects_(effects) {}

  // Called with the descriptor just before and just after each send of
  // some bytes, counted from 0: what happens to a file around a write.
  std::function<void(int send, int fd)> before_send, after_send;
  int sends = 0;

  bool send(output_sink& out, bool may_wait) override {
    if (out.size == 0) return flush(out);
    effects_->log.push_back(may_wait ? "send, signals through" : "send");
    if (before_send) before_send(sends, out.fd);
    const bool sent = flush(out);
    if (after_send) after_send(sends, out.fd);
    ++sends;
    return sent;
  }
  bool sync(int /*fd*/) override {
    effects_->log.emplace_back("sync");
    return true;
  }

 private:
  effects_link effects_;
};

}  // namespace sidtrack::testing

#endif  // SIDTRACK_TESTS_RECORD_OUTPUT_FAKE_HPP
