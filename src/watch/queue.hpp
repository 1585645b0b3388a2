#pragma once
// Unbounded first-in-first-out queue between one or more producers and one
// consumer. pop() waits; it answers nothing once every Sender is gone and the
// queue is drained.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace norvane::watch {

template <class T>
class QueueCore {
 public:
  void push(T item) {
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      items_.push_back(std::move(item));
      wake = waiting_;
    }
    // A consumer that keeps up never sleeps, so most pushes wake nobody.
    if (wake) ready_.notify_one();
  }
  std::optional<T> pop() {
    std::unique_lock lock(mutex_);
    while (items_.empty() && !closed_) {
      waiting_ = true;
      ready_.wait(lock);
      waiting_ = false;
    }
    if (items_.empty()) return std::nullopt;
    T item = std::move(items_.front());
    items_.pop_front();
    return item;
  }
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<T> items_;
  bool closed_ = false;
  bool waiting_ = false;  // the consumer sleeps in pop()
};

template <class T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<QueueCore<T>> core)
      : link_(std::make_shared<Link>(std::move(core))) {}
  void push(T item) const { link_->core->push(std::move(item)); }

 private:
  // Shared by every copy of this Sender; the last copy closes the queue.
  struct Link {
    explicit Link(std::shared_ptr<QueueCore<T>> c) : core(std::move(c)) {}
    ~Link() { core->close(); }
    std::shared_ptr<QueueCore<T>> core;
  };
  std::shared_ptr<Link> link_;
};

template <class T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<QueueCore<T>> core) : core_(std::move(core)) {}
  std::optional<T> pop() { return core_->pop(); }

 private:
  std::shared_ptr<QueueCore<T>> core_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_queue() {
  auto core = std::make_shared<QueueCore<T>>();
  return {Sender<T>(core), Receiver<T>(core)};
}

}  // namespace norvane::watch
