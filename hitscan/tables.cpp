// Fixed-capacity name, set and fingerprint tables of hitscan (see tables.h).
#include "hitscan/tables.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/mman.h>

#include "hitscan/streams.h"

// ---- StringHashEntry ----------------------------------------------------------------------------

bool StringHashEntry::setString(const char* s) {
  // A null s clears the entry. Otherwise the copy includes the terminating zero.
  if (s == nullptr) {
    m_string.reset();
    return true;
  }
  const size_t len = strlen(s);
  // When the nothrow allocation fails, reset still takes the null pointer, so the earlier string
  // is freed and the entry ends with no string.
  m_string.reset(new (std::nothrow) char[len + 1]);
  if (m_string == nullptr) return false;
  memcpy(m_string.get(), s, len + 1);
  return true;
}

// ---- StringHash ---------------------------------------------------------------------------------

bool StringHash::init(long size) {
  // Clearing first means a refused size leaves m_size 0, which contains treats as an empty table.
  clear();
  if (size <= 3 || size > INT_MAX) {
    fprintf(hsErr(), "ERROR: String-hash size must be 4-%d (got %ld).\n", INT_MAX, size);
    return false;
  }
  // Fresh entries hold no string. Such an entry ends a probe chain in contains and is the free
  // slot in insert.
  m_slots = std::vector<StringHashEntry>(static_cast<size_t>(size));
  m_size = static_cast<int>(size);
  m_count = 0;
  return true;
}

void StringHash::clear() {
  m_slots.clear();
  m_slots.shrink_to_fit();
  m_size = 0;
  m_count = 0;
}

// Folds each character, read as signed, into h = (c*c + 3*h + 5) mod m_size, so a non-empty string
// lands in 0..m_size-1. c*c is never negative, so neither is the remainder. With m_size 7 and "A"
// (65), this gives (4225 + 51 + 5) % 7 = 4.
int StringHash::hashValue(const char* s) const {
  if (m_size <= 0) return 0;
  long long h = 17;
  for (const char* p = s; *p != '\0'; ++p) {
    long long c = static_cast<signed char>(*p);
    h = (c * c + 3 * h + 5) % m_size;
  }
  return static_cast<int>(h);
}

// Linear probing from the hash slot: a slot with no string ends the chain, since nothing is ever
// removed, and m_size probes bound the loop. *value is cleared first, so every miss leaves the
// caller null. strnlen reads at most kHashMaxString + 1 bytes.
bool StringHash::contains(const char* s, void** value) const {
  if (value != nullptr) *value = nullptr;
  if (s == nullptr || s[0] == '\0' || m_count == 0 || m_size == 0) return false;
  if (strnlen(s, kHashMaxString + 1) > static_cast<size_t>(kHashMaxString)) return false;
  int slot = hashValue(s);
  for (int probes = 0; probes < m_size; ++probes) {
    const char* held = m_slots[slot].getString();
    if (held == nullptr) return false;
    if (strcmp(held, s) == 0) {
      if (value != nullptr) *value = m_slots[slot].getValue();
      return true;
    }
    slot = (slot + 1) % m_size;
  }
  return false;
}

bool StringHash::insert(const char* s, void* value) {
  if (s == nullptr) {
    fprintf(hsErr(), "ERROR: Cannot insert NULL string to string-hash.\n");
    return false;
  }
  size_t len = strnlen(s, kHashMaxString + 1);
  if (len == 0 || len > static_cast<size_t>(kHashMaxString)) {
    fprintf(hsErr(), "ERROR: Cannot insert string to string-hash (length must be 1-%d).\n",
            kHashMaxString);
    return false;
  }
  // Refuses once more than a third of the slots are taken, so at most m_size/3 + 1 strings are
  // held. With 10 slots, inserts go on while the count is 3 or less. This check comes before the
  // search, so even updating a held string is refused on a full table.
  if (m_count > m_size / 3) {
    fprintf(hsErr(), "ERROR: Cannot insert string to string-hash - hash is full (%d strings).\n",
            m_count);
    return false;
  }
  // With the load kept at about a third, the probe always meets an empty slot.
  int slot = hashValue(s);
  for (;;) {
    StringHashEntry& e = m_slots[slot];
    const char* held = e.getString();
    if (held == nullptr) {
      // On failure the entry still has no string, so the slot stays free and m_count is unchanged.
      if (!e.setString(s)) {
        fprintf(hsErr(), "ERROR: Couldn't set string '%s' in hash.\n", s);
        return false;
      }
      e.setValue(value);
      ++m_count;
      return true;
    }
    // A string already held keeps its slot and count and only takes the new value.
    if (strcmp(held, s) == 0) {
      e.setValue(value);
      return true;
    }
    slot = (slot + 1) % m_size;
  }
}

// ---- NamedIdsSet --------------------------------------------------------------------------------

bool NamedIdsSet::init(int capacity) {
  clear();
  m_capacity = capacity;
  // Three slots a name plus 17 keep a full set under the hash's one-third limit. For example,
  // capacity 100 gives 317 slots, which take up to 106 strings.
  long slots = static_cast<long>(capacity) * 3 + 17;
  if (capacity < 0 || !m_hash.init(slots)) {
    fprintf(hsErr(), "ERROR: Failed to initialize hash set (size %d).\n", static_cast<int>(slots));
    return false;
  }
  m_names.clear();  // grows with the names, never beyond the capacity
  m_nNames = 0;
  return true;
}

void NamedIdsSet::clear() {
  m_names.clear();
  m_names.shrink_to_fit();
  m_hash.clear();
  m_nNames = 0;
  m_capacity = 0;
}

// Ids travel as the hash value, an intptr_t cast to a pointer. -1 means the name is absent, null,
// empty or too long. An id outside 0..m_nNames-1 ends the run.
int NamedIdsSet::getId(const char* name) const {
  void* value = nullptr;
  if (!m_hash.contains(name, &value)) return -1;
  intptr_t id = reinterpret_cast<intptr_t>(value);
  if (id < 0 || id >= m_nNames) hsCheckFailed("a name found in the hash has an id outside the set");
  return static_cast<int>(id);
}

// Ids are dense, in order of successful addition. Unlike StringHash::insert, a name already
// present is refused rather than given a new value.
bool NamedIdsSet::addNamedId(const char* name) {
  if (m_hash.contains(name, nullptr)) {
    fprintf(hsErr(), "ERROR: '%s' is already in the set.\n", name);
    return false;
  }
  if (m_nNames >= m_capacity) {
    fprintf(hsErr(), "ERROR: Too many names in set.\n");
    return false;
  }
  // The name is stored before the hash insert. If insert refuses it (a null, empty or over-long
  // name passes contains), m_nNames stays put and the next add overwrites this element under the
  // same id.
  m_names.resize(static_cast<size_t>(m_nNames) + 1);
  m_names[m_nNames].assign(name != nullptr ? name : "");
  if (!m_hash.insert(name, reinterpret_cast<void*>(static_cast<intptr_t>(m_nNames)))) {
    fprintf(hsErr(), "ERROR: Problems adding '%s' to hash.\n", name != nullptr ? name : "(null)");
    return false;
  }
  ++m_nNames;
  return true;
}

// The pointer may be invalidated by a later addNamedId, whose resize can move the strings.
const char* NamedIdsSet::getName(int id) const {
  if (id < 0 || id >= m_nNames) return nullptr;
  return m_names[id].c_str();
}

// ---- TargetSets ---------------------------------------------------------------------------------

bool TargetSets::init() {
  clear();
  // Uses the limits already held in m_maxSets and m_maxSetSize, and fails on negative ones.
  if (m_maxSets < 0 || m_maxSetSize < 0) return false;
  m_members.reserve(static_cast<size_t>(m_maxSets));
  return true;
}

void TargetSets::clear() {
  m_members.clear();
  m_members.shrink_to_fit();
  m_isMember.clear();
  m_ids.clear();
  m_indexOfId.clear();
  m_nSets = 0;
}

// Set ids of any value map to dense indexes in order of first use, so ids 40, 7, 40 give 0, 1, 0.
// m_members, m_isMember and m_ids share that index. m_isMember is a per-set bitmap, grown to
// promId + 1 on demand.
bool TargetSets::addPromToTarSet(int promId, const char* name, int setId) {
  if (promId < 0) hsCheckFailed("promoter ids added to a target set are not negative");
  int index;
  auto found = m_indexOfId.find(setId);
  if (found != m_indexOfId.end()) {
    index = found->second;
  } else {
    if (m_nSets >= m_maxSets) {
      fprintf(hsErr(), "ERROR: Too many target-sets.\n");
      return false;
    }
    index = m_nSets++;
    m_members.emplace_back();
    m_isMember.emplace_back();
    m_ids.push_back(setId);
    m_indexOfId.emplace(setId, index);
  }
  std::vector<bool>& isMember = m_isMember[index];
  // The length test comes first because the bitmap only reaches the largest promoter added so far.
  // A duplicate is a warning and still returns true.
  if (static_cast<size_t>(promId) < isMember.size() && isMember[promId]) {
    fprintf(hsErr(), "WARNING: Promoter #%d (%s) is already in target-set %d - not adding.\n",
            promId, name, setId);
    return true;
  }
  std::vector<int>& members = m_members[index];
  if (static_cast<int>(members.size()) >= m_maxSetSize) {
    fprintf(hsErr(), "ERROR: Target-set %d too large.\n", setId);
    return false;
  }
  members.push_back(promId);
  if (static_cast<size_t>(promId) >= isMember.size()) isMember.resize(promId + 1, false);
  isMember[promId] = true;
  return true;
}

// ---- Fingerprints -------------------------------------------------------------------------------

bool Fingerprints::init(int nTFs, int maxProms) {
  // Only records the dimensions: no row memory exists until growRows.
  clear();
  if (nTFs < 0 || maxProms < 0) {
    fprintf(hsErr(), "ERROR: Failed to allocate fingerprints.\n");
    return false;
  }
  m_nTFs = nTFs;
  m_maxProms = maxProms;
  m_nProms = 0;
  return true;
}

void Fingerprints::clear() {
  std::vector<Block>().swap(m_blocks);
  m_nTFs = 0;
  m_maxProms = 0;
  m_nProms = 0;
}

namespace {

// Large blocks are allocated in whole 2 MB pieces, aligned, and marked for huge pages where the
// system offers them: a table of a gigabyte then costs about 500 page faults instead of 250,000,
// which on a virtual machine is seconds. The memory comes zeroed.
constexpr size_t kHugePage = size_t{2} << 20;

// Small requests use calloc with at least one byte, so a zero size need not return null and read
// as failure. Larger ones round up to whole 2 MB pieces, a size aligned_alloc accepts for that
// alignment: 5 MB becomes 6 MB. Both kinds are released with free.
char* allocateBlockMemory(size_t bytes) {
  if (bytes < kHugePage) return static_cast<char*>(calloc(bytes == 0 ? 1 : bytes, 1));
  const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* p = aligned_alloc(kHugePage, rounded);
  if (p == nullptr) return nullptr;
#ifdef MADV_HUGEPAGE
  madvise(p, rounded, MADV_HUGEPAGE);
#endif
  // aligned_alloc does not zero its memory, so the whole rounded size is cleared here.
  memset(p, 0, rounded);
  return static_cast<char*>(p);
}

}  // namespace

// Adds whole blocks until getNRows reaches n. Blocks are never removed, so a smaller n succeeds at
// once. A failure keeps the blocks already added.
bool Fingerprints::growRows(int n) {
  if (n <= getNRows() && n <= m_maxProms) return true;
  if (n > m_maxProms) {
    fprintf(hsErr(), "ERROR: Number of promoters in use (%d) exceeds the rows allocated (%d).\n",
            n, m_maxProms);
    return false;
  }
  // One allocation per block holds the values, then the hit counts, then effLen. Doubles go first
  // so all three arrays stay aligned. With 8-byte doubles and 4-byte ints, a cell costs 16 bytes.
  const size_t cells = static_cast<size_t>(m_nTFs) << kBlockShift;
  while (getNRows() < n) {
    const int firstRow = getNRows();
    try {
      Block b;
      b.mem = std::unique_ptr<char, void (*)(void*)>(
          allocateBlockMemory(cells * (sizeof(double) + 2 * sizeof(int))), free);
      if (b.mem == nullptr) throw std::bad_alloc();
      // These pointers aim into bytes owned by mem, so moving the Block, or m_blocks reallocating,
      // leaves them valid.
      b.values = reinterpret_cast<double*>(b.mem.get());
      b.hits = reinterpret_cast<int*>(b.mem.get() + cells * sizeof(double));
      b.effLen = b.hits + cells;
      // The positions of a block take about as much room as those of the one before: reserving
      // that spares the copies of growing vectors.
      if (!m_blocks.empty()) {
        const Block& prev = m_blocks.back();
        b.entries.reserve(prev.entries.size() + prev.entries.size() / 8);
        b.pool.reserve(prev.pool.size() + prev.pool.size() / 8);
      }
      m_blocks.push_back(std::move(b));
    } catch (const std::bad_alloc&) {
      fprintf(hsErr(), "ERROR: Failed to allocate fingerprints (for prom #%d).\n", firstRow);
      return false;
    }
  }
  return true;
}

// Within a block, one column's rows are adjacent, so each block takes one memcpy. For example, n =
// kBlockRows + 3 copies kBlockRows values, then 3.
void Fingerprints::copyValueColumn(int col, int n, double* dst) const {
  for (int row = 0; row < n; row += kBlockRows) {
    const int len = std::min(kBlockRows, n - row);
    memcpy(dst + row, block(row).values + cell(row, col), sizeof(double) * len);
  }
}

void Fingerprints::copyHitsColumn(int col, int n, int* dst) const {
  for (int row = 0; row < n; row += kBlockRows) {
    const int len = std::min(kBlockRows, n - row);
    memcpy(dst + row, block(row).hits + cell(row, col), sizeof(int) * len);
  }
}

// A row's entries form one run in its block, starting at rowFirst and sorted by column, so a
// binary search finds the column. The result indexes entries. A dropped run (count 0) is still
// found.
int Fingerprints::findPositions(int row, int col) const {
  const Block& b = block(row);
  const PositionEntry* first = b.entries.data() + b.rowFirst[rowInBlock(row)];
  const PositionEntry* last = first + b.rowCount[rowInBlock(row)];
  const PositionEntry* it = std::lower_bound(
      first, last, col, [](const PositionEntry& e, int c) { return e.col < c; });
  return (it != last && it->col == col) ? static_cast<int>(it - b.entries.data()) : -1;
}

void Fingerprints::setHitsLocations(int row, int col, int n, const int* positions) {
  Block& b = block(row);
  int& first = b.rowFirst[rowInBlock(row)];
  int& count = b.rowCount[rowInBlock(row)];
  // The fast path needs the row's run to be last in entries and the column past its last. Setting
  // columns 2, 5, then 9 of a row just appends.
  const bool rowAtEnd = count == 0 || first + count == static_cast<int>(b.entries.size());
  const bool after = count == 0 || b.entries[first + count - 1].col < col;
  if (rowAtEnd && after && positions != nullptr && n > 0) {
    // The reader's case: append a few positions and their entry.
    if (count == 0) first = static_cast<int>(b.entries.size());
    b.entries.push_back(PositionEntry{col, n, static_cast<int>(b.pool.size())});
    for (int q = 0; q < n; ++q) b.pool.push_back(positions[q]);
    ++count;
    return;
  }
  // Otherwise the cell's run is replaced, or the row's entries move to the end with the new one.
  const int at = after ? -1 : findPositions(row, col);
  if (at >= 0) b.entries[at].count = 0;  // a replaced run is dropped (its pool space stays)
  // With null positions or n <= 0, a replaced run stays dropped and a new column adds nothing.
  if (positions == nullptr) {
    fprintf(hsErr(), "ERROR: No hits locations for promoter #%d, TF #%d (NULL).\n", row, col);
    return;
  }
  if (n <= 0) return;
  const int start = static_cast<int>(b.pool.size());
  b.pool.insert(b.pool.end(), positions, positions + n);
  if (at >= 0) {
    b.entries[at].start = start;
    b.entries[at].count = n;
  } else {
    // Move the row's entries to the end, with the new one in its place by column.
    std::vector<PositionEntry> moved(b.entries.begin() + first, b.entries.begin() + first + count);
    auto it = std::lower_bound(moved.begin(), moved.end(), col,
                               [](const PositionEntry& e, int c) { return e.col < c; });
    moved.insert(it, PositionEntry{col, n, start});
    // The row's old entries stay behind unused, so entries and pool only grow within a block.
    first = static_cast<int>(b.entries.size());
    ++count;
    b.entries.insert(b.entries.end(), moved.begin(), moved.end());
  }
}

int Fingerprints::getNHitsLocations(int row, int col) const {
  const int at = findPositions(row, col);
  // Returns 0 both for a column never set and for one whose run was dropped.
  return at < 0 ? 0 : block(row).entries[at].count;
}

const int* Fingerprints::getHitsLocations(int row, int col) const {
  const int at = findPositions(row, col);
  if (at < 0 || block(row).entries[at].count == 0) return nullptr;
  // The pointer may move with the next setHitsLocations in this block, as pool can reallocate.
  return block(row).pool.data() + block(row).entries[at].start;
}

// growRows reports its own failures. A smaller n lowers the count in use without freeing blocks,
// and m_nProms changes only on success.
bool Fingerprints::setNProms(int n) {
  if (n < 0 || !growRows(n)) {
    if (n < 0) {
      fprintf(hsErr(), "ERROR: Number of promoters in use (%d) exceeds the rows allocated (%d).\n",
              n, m_maxProms);
    }
    return false;
  }
  m_nProms = n;
  return true;
}
