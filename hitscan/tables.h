// The fixed-capacity tables on which hitscan rests.
//
//   StringHash / StringHashEntry  open-addressing string hash with linear probing
//   NamedIdsSet                   names with dense ids 0, 1, 2 ... in order of insertion
//                                 (factors, capacity 2000; promoters, capacity 40000)
//   TargetSets                    numbered sets of promoter ids (2000 sets of 40000 at most)
//   Fingerprints                  promoter x factor table of hit counts, values, hit positions
//                                 and effective lengths
//
// The readers (io_funcs) fill them, the enrichment tests read them and the driver owns them.
// Capacities are fixed by init; the fingerprint table takes its rows as the records arrive.
// Every refusal prints one "ERROR: " line on the error stream and returns false.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// Longest string a StringHash stores.
constexpr int kHashMaxString = 200;

// One slot of a StringHash: an owned copy of the string (none while the slot is empty) and an
// untyped value that the hash does not own.
class StringHashEntry {
 public:
  // Replaces the slot's string by a copy of s; null empties the slot.
  bool setString(const char* s);
  const char* getString() const { return m_string.get(); }
  void* getValue() const { return m_value; }
  void setValue(void* value) { m_value = value; }

 private:
  std::unique_ptr<char[]> m_string;
  void* m_value = nullptr;
};

class StringHash {
 public:
  // Empties the hash and makes `size` empty slots; the size must be above 3.
  bool init(long size);
  void clear();
  // Start slot of s: h = 17, then h = (c*c + 3h + 5) mod size per character, c signed.
  int hashValue(const char* s) const;
  bool contains(const char* s, void** value) const;
  // Stores s with value (an equal string gets the new value). Refused once count > size / 3.
  bool insert(const char* s, void* value);
  int size() const { return m_size; }
  int count() const { return m_count; }

 private:
  int m_size = 0;
  int m_count = 0;
  std::vector<StringHashEntry> m_slots;
};

class NamedIdsSet {
 public:
  bool init(int capacity);
  void clear();
  // Id of name, or -1.
  int getId(const char* name) const;
  // Gives name the next id; refuses a name already present and a full set.
  bool addNamedId(const char* name);
  int size() const { return m_nNames; }
  int capacity() const { return m_capacity; }
  // Name of id, null outside 0 .. size - 1.
  const char* getName(int id) const;

 private:
  std::vector<std::string> m_names;
  int m_nNames = 0;
  StringHash m_hash;  // name -> id, stored as the hash value
  int m_capacity = 0;
};

class TargetSets {
 public:
  TargetSets(int maxSets, int maxSetSize) : m_maxSets(maxSets), m_maxSetSize(maxSetSize) {}
  bool init();
  void clear();
  // Adds promId to the set with id setId, creating the set at the next index on first use; a
  // promoter already in the set gives a warning and true. `name` serves the messages only.
  bool addPromToTarSet(int promId, const char* name, int setId);

  int getNSets() const { return m_nSets; }
  int getSetId(int index) const { return m_ids[index]; }
  int getSetSize(int index) const { return static_cast<int>(m_members[index].size()); }
  const int* getSet(int index) const { return m_members[index].data(); }
  int getMaxSets() const { return m_maxSets; }
  int getMaxSetSize() const { return m_maxSetSize; }

 private:
  std::vector<std::vector<int>> m_members;   // promoter ids in order of addition
  std::vector<std::vector<bool>> m_isMember; // by promoter id, for the duplicate check
  std::vector<int> m_ids;
  std::unordered_map<int, int> m_indexOfId;
  int m_nSets = 0;
  int m_maxSets;
  int m_maxSetSize;
};

// Rows are promoters (by promoter id), columns factors (by factor id). Hit positions are kept
// relative to the TSS, as int. The table grows as records arrive: rows come in blocks of
// kBlockRows, each block column-major (a factor's cells of the block are contiguous), so a header
// that declares many promoters costs nothing until its records are read.
class Fingerprints {
 public:
  static constexpr int kBlockShift = 10;
  static constexpr int kBlockRows = 1 << kBlockShift;

  // Records the number of columns and the most rows the table may take; allocates no row.
  bool init(int nTFs, int maxProms);
  void clear();
  // Makes rows 0 .. n - 1 exist (cells 0, no positions); refused (with an "ERROR: " line) above
  // the most rows or when a block cannot be allocated.
  bool growRows(int n);
  // Replaces the cell's positions by a copy of the first n of `positions`.
  void setHitsLocations(int row, int col, int n, const int* positions);
  // Number of rows in use (made to exist); refused (with an "ERROR: " line) above the most rows.
  bool setNProms(int n);
  int getNProms() const { return m_nProms; }
  int getNTFs() const { return m_nTFs; }
  int getMaxProms() const { return m_maxProms; }
  int getNRows() const { return static_cast<int>(m_blocks.size()) << kBlockShift; }

  double getValue(int row, int col) const { return block(row).values[cell(row, col)]; }
  void setValue(int row, int col, double v) { block(row).values[cell(row, col)] = v; }
  int getHits(int row, int col) const { return block(row).hits[cell(row, col)]; }
  void setHits(int row, int col, int n) { block(row).hits[cell(row, col)] = n; }
  int getEffLength(int row, int col) const { return block(row).effLen[cell(row, col)]; }
  void setEffLength(int row, int col, int n) { block(row).effLen[cell(row, col)] = n; }
  int getNHitsLocations(int row, int col) const;
  // The cell's positions, null when it has none.
  const int* getHitsLocations(int row, int col) const;
  // A factor's values (hit counts) of rows 0 .. n - 1 into dst, contiguous; n at most getNRows().
  void copyValueColumn(int col, int n, double* dst) const;
  void copyHitsColumn(int col, int n, int* dst) const;

 private:
  // Hit positions. Most cells have none, so only the cells that have some take room: an entry
  // per such cell (its column and its run of positions in the block's pool), the entries of a
  // row together and by ascending column. The reader fills a row at a time, column by column,
  // which only appends; a change elsewhere moves the row's entries to the end (the old ones stay
  // unused).
  struct PositionEntry {
    int col;
    int count;
    int start;
  };

  // One block of kBlockRows rows: its three tables in one zeroed allocation, and its positions.
  struct Block {
    std::unique_ptr<char, void (*)(void*)> mem{nullptr, nullptr};
    double* values = nullptr;
    int* hits = nullptr;
    int* effLen = nullptr;
    std::vector<PositionEntry> entries;
    std::vector<int> pool;
    int rowFirst[kBlockRows] = {};  // by row of the block: its first entry
    int rowCount[kBlockRows] = {};  // by row of the block: its number of entries
  };
  const Block& block(int row) const { return m_blocks[static_cast<size_t>(row) >> kBlockShift]; }
  Block& block(int row) { return m_blocks[static_cast<size_t>(row) >> kBlockShift]; }
  static int rowInBlock(int row) { return row & (kBlockRows - 1); }
  // Column-major inside a block: the tests read one factor over all promoters, and the reader,
  // writing one row at a time, keeps touching the same few cache lines of every column.
  static size_t cell(int row, int col) {
    return (static_cast<size_t>(col) << kBlockShift) | static_cast<size_t>(rowInBlock(row));
  }
  // Index in its block's entries of col's entry in row, or -1.
  int findPositions(int row, int col) const;

  std::vector<Block> m_blocks;
  int m_nTFs = 0;
  int m_maxProms = 0;
  int m_nProms = 0;
};
