// Checked reading of the binary caches of the phylogenetic motif EM (position tuples, pair
// alignment probabilities): native-order int32 and float32 values and counted arrays.
//
// A cache is input like any other file: a value cut short, a negative count or an array longer
// than the bytes that follow is fatal, naming the cache ("stale or corrupt cache <name>: ..."),
// and an array is grown in chunks as its bytes arrive, so a forged count never sizes a table.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

class BinCacheIn {
 public:
  BinCacheIn(std::istream& in, const std::string& source) : in_(in), source_(source) {}

  // Reads an int32; false, with nothing consumed that matters, when the stream is at its end
  // (no byte left). A value cut short is fatal.
  bool try_int(int32_t& v);
  // Reads an int32 or a float32; a missing or partial value is fatal.
  int32_t need_int(const char* what);
  float need_float(const char* what);
  // Reads count raw 4-byte elements into v (resized to exactly count); count must be >= 0.
  template <class T>
  void need_array(std::vector<T>& v, int32_t count, const char* what);

  [[noreturn]] void fail(const std::string& what) const;
  const std::string& source() const { return source_; }

 private:
  // Reads n bytes; the number actually read.
  std::size_t get(void* p, std::size_t n);

  std::istream& in_;
  const std::string& source_;
};

// Writes raw 4-byte values in native order.
void bin_put_int(std::ostream& out, int32_t v);
void bin_put_float(std::ostream& out, float v);
