// Descriptor buffers (base/outfile.h): a stream buffer that writes whole lines through a
// descriptor it owns, waits where the descriptor would block, and can hold or drop what it takes.
#include "base/outfile.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// A write that returns 0 is tried again after the descriptor is found ready, this many times in
// a row at most, then taken as failed.
constexpr int kMaxZeroWrites = 100;

// Waits until fd takes output (or reports an error, which the next write then returns).
bool wait_writable(int fd) {
  pollfd p{};
  p.fd = fd;
  p.events = POLLOUT;
  while (::poll(&p, 1, -1) < 0)
    if (errno != EINTR) return false;
  return true;
}

}  // namespace

FdBuf::FdBuf(int fd) : fd_(fd) { setp(buf_, buf_ + sizeof buf_); }

FdBuf::~FdBuf() { close(); }

bool FdBuf::put(const char* p, std::size_t n) {
  if (discarded_) return false;  // taken by no file: a fatal message then goes to standard error
  if (held_) {
    kept_.append(p, n);
    return true;
  }
  if (fd_ < 0 || failed_) return false;
  // The descriptor may be a copy of a non-blocking one the parent set up: it is waited for, and
  // its flags, shared with the parent, are left alone.
  int zero_writes = 0;
  while (n > 0) {
    const ssize_t w = ::write(fd_, p, n);
    if (w > 0) {
      p += w;
      n -= static_cast<std::size_t>(w);
      zero_writes = 0;
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    const bool would_block = w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    if ((would_block || (w == 0 && ++zero_writes <= kMaxZeroWrites)) && wait_writable(fd_))
      continue;
    failed_ = true;
    return false;
  }
  return true;
}

bool FdBuf::drain(bool whole_lines) {
  const char* p = pbase();
  std::size_t n = pptr() - pbase();
  // The last line, unfinished, stays behind when a line end comes before it.
  std::size_t rest = 0;
  if (whole_lines && n > 0)
    if (const void* end = ::memrchr(p, '\n', n))
      rest = n - static_cast<std::size_t>(static_cast<const char*>(end) + 1 - p);
  const bool ok = put(p, n - rest);
  if (ok && rest > 0) std::memmove(buf_, p + n - rest, rest);
  setp(buf_, buf_ + sizeof buf_);
  if (ok) pbump(static_cast<int>(rest));
  return ok;
}

bool FdBuf::release() {
  held_ = false;
  const bool ok = put(kept_.data(), kept_.size());
  std::string().swap(kept_);
  return ok;
}

void FdBuf::discard() {
  discarded_ = true;
  std::string().swap(kept_);
  setp(buf_, buf_ + sizeof buf_);
}

FdBuf::int_type FdBuf::overflow(int_type c) {
  if (!drain(true)) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

int FdBuf::sync() { return drain(false) ? 0 : -1; }

bool FdBuf::close() {
  if (fd_ < 0) return false;
  bool ok = release();
  ok = drain(false) && ok;
  if (::close(fd_) != 0) ok = false;
  if (!ok) failed_ = true;
  fd_ = -1;
  return ok;
}

FdOStream::FdOStream(int fd) : std::ostream(nullptr), buf_(fd) {
  rdbuf(&buf_);
  if (fd < 0) setstate(std::ios::badbit);
}

bool FdOStream::close() {
  flush();
  if (!buf_.close()) setstate(std::ios::badbit);
  return !fail();
}

