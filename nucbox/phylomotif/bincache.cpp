// Checked binary cache reading: values, counts and chunked arrays.
#include "nucbox/phylomotif/bincache.h"

#include <algorithm>
#include <istream>
#include <ostream>

#include "base/error.h"
#include "nucbox/phylomotif/postuples.h"

// gcount gives the bytes actually read, fewer than n when the stream ends first; callers compare
// it with what they asked for.
std::size_t BinCacheIn::get(void* p, std::size_t n) {
  in_.read(static_cast<char*>(p), static_cast<std::streamsize>(n));
  return static_cast<std::size_t>(in_.gcount());
}

void BinCacheIn::fail(const std::string& what) const {
  FATAL("stale or corrupt cache " << source_ << ": " << what);
}

// Zero bytes is a clean end, which lets a caller loop over records until the file ends; one to
// three bytes means a value cut short.
bool BinCacheIn::try_int(int32_t& v) {
  const std::size_t got = get(&v, 4);
  if (got == 0) return false;
  if (got != 4) fail("value cut short");
  return true;
}

int32_t BinCacheIn::need_int(const char* what) {
  int32_t v = 0;
  if (get(&v, 4) != 4) fail(std::string(what) + " missing or cut short");
  return v;
}

float BinCacheIn::need_float(const char* what) {
  float v = 0;
  if (get(&v, 4) != 4) fail(std::string(what) + " missing or cut short");
  return v;
}

template <class T>
void BinCacheIn::need_array(std::vector<T>& v, int32_t count, const char* what) {
  static_assert(sizeof(T) == 4, "cache arrays hold 4-byte cells");
  // A negative count is refused before anything is allocated.
  if (count < 0) fail(std::string("negative ") + what + " count " + std::to_string(count));
  v.clear();
  // Grow as the bytes arrive: a count larger than the rest of the file fails before it could
  // allocate more than what was actually read plus one chunk.
  constexpr int32_t kChunk = 1 << 16;
  int32_t done = 0;
  while (done < count) {
    const int32_t n = std::min(kChunk, count - done);
    // Each pass grows by at most 65536 cells (256 KiB), so a count of a million before a 10-byte
    // tail allocates one chunk and then fails.
    v.resize(static_cast<std::size_t>(done) + n);
    const std::size_t want = static_cast<std::size_t>(n) * 4;
    if (get(v.data() + done, want) != want)
      fail(std::string(what) + " array of " + std::to_string(count) + " cells cut short");
    done += n;
  }
}

// The static_assert requires ProbPos to be 4 bytes as well.
template void BinCacheIn::need_array(std::vector<int>&, int32_t, const char*);
template void BinCacheIn::need_array(std::vector<float>&, int32_t, const char*);
template void BinCacheIn::need_array(std::vector<ProbPos>&, int32_t, const char*);

// Bytes go out in host order, so a machine of the other byte order would not read the same values
// back.
void bin_put_int(std::ostream& out, int32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); }
void bin_put_float(std::ostream& out, float v) { out.write(reinterpret_cast<const char*>(&v), 4); }
