#pragma once
// Large replies parked for a page to collect by id through the channel
// fetch command, instead of travelling inside a command reply.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace vellum {

struct ParkedReply {
  std::string body;
  bool json = true;  // JSON text, or raw bytes
};

class ChannelStore {
 public:
  // Any thread. Returns the id a page fetches it by.
  std::uint64_t park(ParkedReply reply);
  // Hands a parked reply out once; nothing when the id is unknown.
  std::optional<ParkedReply> take(std::uint64_t id);

 private:
  std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, ParkedReply> parked_;
};

}  // namespace vellum
