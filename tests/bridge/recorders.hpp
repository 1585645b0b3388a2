#pragma once
// Stand-ins for our layer's reply and event channels that record what the
// bridge sends, so tests can wait for an answer or an event with a deadline.
#include <chrono>
#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "vellum/command.hpp"

namespace bridge_test {

// Long enough for a loaded CI machine; only ever reached when something is wrong.
inline constexpr std::chrono::seconds kDeadline{10};

struct Answer {
  bool ok = false;
  std::string json;  // as the page would receive it
  bool operator==(const Answer&) const = default;
};

inline void PrintTo(const Answer& a, std::ostream* os) {
  *os << (a.ok ? "resolved " : "rejected ") << a.json;
}

inline Answer resolved(const vellum::Json& value) { return {true, vellum::dump(value)}; }
inline Answer rejected(const std::string& text) {
  return {false, vellum::dump(vellum::Json(text))};
}

class ReplyRecorder final : public vellum::ReplySink {
 public:
  void complete(bool ok, std::string json) override {
    {
      std::lock_guard lock(mutex_);
      answers_.push_back({ok, std::move(json)});
    }
    changed_.notify_all();
  }

  // The first answer, once it has come or the deadline has passed.
  std::optional<Answer> wait() const {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, kDeadline, [&] { return !answers_.empty(); }))
      return std::nullopt;
    return answers_.front();
  }

  std::vector<Answer> answers() const {
    std::lock_guard lock(mutex_);
    return answers_;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Answer> answers_;
};

struct Emitted {
  std::string event;
  std::string payload;  // JSON text
  bool operator==(const Emitted&) const = default;
};

class EventRecorder final : public vellum::EventSink {
 public:
  bool emit(std::string_view event, std::string payload_json) override {
    {
      std::lock_guard lock(mutex_);
      emitted_.push_back({std::string(event), std::move(payload_json)});
    }
    changed_.notify_all();
    return true;
  }

  // Whether this event arrives (so many times) before the deadline.
  bool wait_for(const Emitted& wanted, std::size_t times = 1) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kDeadline, [&] {
      return static_cast<std::size_t>(std::count(emitted_.begin(), emitted_.end(), wanted)) >= times;
    });
  }

  std::vector<Emitted> emitted() const {
    std::lock_guard lock(mutex_);
    return emitted_;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Emitted> emitted_;
};

// One page call and what came back of it.
struct Call {
  std::shared_ptr<ReplyRecorder> replies = std::make_shared<ReplyRecorder>();
  std::shared_ptr<EventRecorder> events = std::make_shared<EventRecorder>();
  vellum::Reply reply{replies};

  vellum::CommandRequest request(std::string name, vellum::Payload args) const {
    return {std::move(name), std::move(args), vellum::AppHandle(events), reply};
  }
};

inline vellum::Json folder_args(const std::string& folder_path) {
  return vellum::Json{{"folderPath", folder_path}};
}

// sync-file-changed for one path, as the page would receive it.
inline Emitted changed(const std::string& path) {
  return {"sync-file-changed", vellum::dump(vellum::Json(path))};
}

}  // namespace bridge_test
