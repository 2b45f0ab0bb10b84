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
// Capacities are fixed by init and never grow; every refusal prints one "ERROR: " line on the
// error stream and returns false.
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
// relative to the TSS, as int.
class Fingerprints {
 public:
  bool init(int nTFs, int maxProms);
  void clear();
  // Replaces the cell's positions by a copy of the first n of `positions`.
  void setHitsLocations(int row, int col, int n, const int* positions);
  // Number of rows in use; refused (with an "ERROR: " line) above the rows allocated.
  bool setNProms(int n);
  int getNProms() const { return m_nProms; }
  int getNTFs() const { return m_nTFs; }
  int getMaxProms() const { return m_maxProms; }

  double getValue(int row, int col) const { return m_values[cell(row, col)]; }
  void setValue(int row, int col, double v) { m_values[cell(row, col)] = v; }
  int getHits(int row, int col) const { return m_hits[cell(row, col)]; }
  void setHits(int row, int col, int n) { m_hits[cell(row, col)] = n; }
  int getEffLength(int row, int col) const { return m_effLen[cell(row, col)]; }
  void setEffLength(int row, int col, int n) { m_effLen[cell(row, col)] = n; }
  int getNHitsLocations(int row, int col) const;
  // The cell's positions, null when it has none.
  const int* getHitsLocations(int row, int col) const;
  // A factor's values and hit counts over rows 0 .. getMaxProms() - 1, contiguous.
  const double* getValueColumn(int col) const { return m_values.data() + cell(0, col); }
  const int* getHitsColumn(int col) const { return m_hits.data() + cell(0, col); }

 private:
  // Column-major: the tests read one factor over all promoters, and the reader, writing one row
  // at a time, keeps touching the same few cache lines of every column.
  size_t cell(int row, int col) const {
    return static_cast<size_t>(col) * static_cast<size_t>(m_maxProms) + static_cast<size_t>(row);
  }

  // The cells of one row that have positions, by ascending column, and their positions. Most
  // cells have none, so they take no room; the reader fills a row at a time, column by column.
  struct PositionList {
    std::vector<int> cols;
    std::vector<int> start;
    std::vector<int> count;
    std::vector<int> pool;
  };
  // Index of col in the row's list, or -1.
  int findPositions(int row, int col) const;

  std::vector<double> m_values;
  std::vector<int> m_hits;
  std::vector<int> m_effLen;
  std::vector<PositionList> m_positions;  // by row
  std::vector<int> m_lastPositionCol;     // by row: the last column of its list, -1 when empty
  int m_nTFs = 0;
  int m_maxProms = 0;
  int m_nProms = 0;
};
