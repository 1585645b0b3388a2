/*
 * Keeps replies under ids counting up from 1 until they are collected; one mutex guards both
 * counter and map.
 */
#include "vellum/channel.hpp"

#include <utility>

namespace vellum {

std::uint64_t ChannelStore::park(ParkedReply reply) {
  std::lock_guard lock(mutex_);
  const std::uint64_t id = next_id_++;
  parked_.emplace(id, std::move(reply));
  return id;
}

std::optional<ParkedReply> ChannelStore::take(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto it = parked_.find(id);
  if (it == parked_.end()) return std::nullopt;
  // Moved out first, since erase destroys the entry.
  ParkedReply reply = std::move(it->second);
  parked_.erase(it);
  return reply;
}

}  // namespace vellum
