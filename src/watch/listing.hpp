#pragma once
// A folder's entries straight from getdents64: opendir's DIR would cost an
// fstat and two fcntl calls per folder, a third of a walk's system calls.
#include <dirent.h>

#include <cerrno>
#include <cstddef>
#include <memory>
#include <utility>

#include "watch/fd.hpp"

namespace norvane::watch {

class Listing {
 public:
  explicit Listing(Fd fd) : fd_(std::move(fd)), buffer_(new char[kListingSize]) {}
  int fd() const { return fd_.get(); }
  // The next entry, or nullptr at the end (err() == 0) or on failure (err() != 0).
  const dirent64* next() {
    if (at_ == size_) {
      const ssize_t n = ::getdents64(fd_.get(), buffer_.get(), kListingSize);
      if (n <= 0) {
        err_ = n < 0 ? errno : 0;
        return nullptr;
      }
      size_ = static_cast<std::size_t>(n);
      at_ = 0;
    }
    const auto* entry = reinterpret_cast<const dirent64*>(buffer_.get() + at_);
    at_ += entry->d_reclen;
    return entry;
  }
  int err() const { return err_; }

 private:
  static constexpr std::size_t kListingSize = 32 * 1024;
  Fd fd_;
  std::unique_ptr<char[]> buffer_;
  std::size_t size_ = 0;
  std::size_t at_ = 0;
  int err_ = 0;
};

}  // namespace norvane::watch
