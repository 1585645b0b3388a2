#pragma once
// What a command handler sees of a page call. Free of GTK types, so the
// program's commands and their tests need nothing but this header.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vellum/json.hpp"

namespace vellum {

// Compact JSON text; invalid UTF-8 in strings becomes U+FFFD instead of throwing.
inline std::string dump(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Arguments as the page sent them: a JSON value, or raw bytes.
using Bytes = std::vector<std::uint8_t>;
using Payload = std::variant<Json, Bytes>;

// Where a reply goes. Implementations may be completed from any thread.
class ReplySink {
 public:
  virtual ~ReplySink() = default;
  // ok: the call resolves with the JSON text; otherwise it rejects with it.
  virtual void complete(bool ok, std::string json_text) = 0;
  // Raw bytes as the success value. A sink that speaks only JSON gets them
  // as an array of numbers.
  virtual void complete_bytes(std::string bytes) {
    complete(true, dump(Json(Bytes(bytes.begin(), bytes.end()))));
  }
};

// One-shot reply channel: the first answer wins, later ones are dropped.
class Reply {
 public:
  Reply() = default;
  explicit Reply(std::shared_ptr<ReplySink> sink)
      : state_(std::make_shared<State>(std::move(sink))) {}

  void resolve(const Json& value) const { answer(true, dump(value)); }
  void reject(const Json& value) const { answer(false, dump(value)); }
  // A failure text, sent as a JSON string.
  void reject(std::string_view message) const { reject(Json(std::string(message))); }
  void reject(const std::string& message) const { reject(Json(message)); }
  void reject(const char* message) const { reject(Json(message)); }
  // A success value that is already JSON text, sent as it is.
  void resolve_json_text(std::string text) const { answer(true, std::move(text)); }
  void resolve_bytes(std::string bytes) const {
    if (!state_ || state_->answered.exchange(true)) return;
    state_->sink->complete_bytes(std::move(bytes));
  }

  bool answered() const { return state_ && state_->answered.load(); }

 private:
  struct State {
    explicit State(std::shared_ptr<ReplySink> s) : sink(std::move(s)) {}
    std::shared_ptr<ReplySink> sink;
    std::atomic<bool> answered{false};
  };
  void answer(bool ok, std::string text) const {
    if (!state_ || state_->answered.exchange(true)) return;
    state_->sink->complete(ok, std::move(text));
  }
  std::shared_ptr<State> state_;
};

// Where events go: the running application's pages, or a test's recorder.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual bool emit(std::string_view event, std::string payload_json) = 0;
};

// The application handle: cheap to clone, usable from any thread.
class AppHandle {
 public:
  AppHandle() = default;
  explicit AppHandle(std::shared_ptr<EventSink> sink) : sink_(std::move(sink)) {}

  // Sends the event to every page that listens for it. Delivery happens on
  // the main loop; the result says only whether it was queued.
  bool emit(std::string_view event, const Json& payload) const {
    return sink_ && sink_->emit(event, dump(payload));
  }

 private:
  std::shared_ptr<EventSink> sink_;
};

struct CommandRequest {
  std::string name;
  Payload args;
  AppHandle app;
  Reply reply;
};

// Answers true when it took the request (and will answer it), false when it
// declines the name; a declined request must be left unanswered.
using CommandHandler = std::function<bool(CommandRequest)>;

}  // namespace vellum
