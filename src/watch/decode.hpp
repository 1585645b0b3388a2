#pragma once
// Splits what read() gave on an inotify descriptor into its records. Pure: it
// touches nothing but the bytes, so it can be checked on a hand-made buffer.
#include <sys/inotify.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace norvane::watch {

struct RawEvent {
  int wd = -1;
  std::uint32_t mask = 0;
  std::uint32_t cookie = 0;
  std::string_view name;  // without the NUL padding; empty for the folder itself
};

// Calls fn(const RawEvent&) for every whole record, in order, and answers how many
// bytes those records took. A record cut short at the end is left unread; the
// kernel never cuts one, so that only guards against a damaged buffer.
// The name views point into bytes, which must outlive the calls.
template <class Fn>
std::size_t decode_events(std::span<const char> bytes, Fn&& fn) {
  constexpr std::size_t head_size = sizeof(inotify_event);
  const char* data = bytes.data();
  const std::size_t size = bytes.size();
  std::size_t at = 0;
  while (size - at >= head_size) {
    // memcpy rather than a cast: a buffer built by hand need not be aligned, and
    // the copy compiles to two loads anyway.
    inotify_event head;
    std::memcpy(&head, data + at, head_size);
    if (head.len > size - at - head_size) break;
    const char* name = data + at + head_size;
    RawEvent event{head.wd, head.mask, head.cookie,
                   std::string_view(name, ::strnlen(name, head.len))};
    fn(event);
    at += head_size + head.len;
  }
  return at;
}

}  // namespace norvane::watch
