// Fixed-capacity name, set and fingerprint tables of hitscan (see tables.h).
#include "hitscan/tables.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

#include "hitscan/streams.h"

// ---- StringHashEntry ----------------------------------------------------------------------------

bool StringHashEntry::setString(const char* s) {
  if (s == nullptr) {
    m_string.reset();
    return true;
  }
  const size_t len = strlen(s);
  m_string.reset(new (std::nothrow) char[len + 1]);
  if (m_string == nullptr) return false;
  memcpy(m_string.get(), s, len + 1);
  return true;
}

// ---- StringHash ---------------------------------------------------------------------------------

bool StringHash::init(long size) {
  clear();
  if (size <= 3 || size > INT_MAX) {
    fprintf(hsErr(), "ERROR: String-hash size must be 4-%d (got %ld).\n", INT_MAX, size);
    return false;
  }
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

int StringHash::hashValue(const char* s) const {
  if (m_size <= 0) return 0;
  long long h = 17;
  for (const char* p = s; *p != '\0'; ++p) {
    long long c = static_cast<signed char>(*p);
    h = (c * c + 3 * h + 5) % m_size;
  }
  return static_cast<int>(h);
}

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
      if (!e.setString(s)) {
        fprintf(hsErr(), "ERROR: Couldn't set string '%s' in hash.\n", s);
        return false;
      }
      e.setValue(value);
      ++m_count;
      return true;
    }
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

int NamedIdsSet::getId(const char* name) const {
  void* value = nullptr;
  if (!m_hash.contains(name, &value)) return -1;
  intptr_t id = reinterpret_cast<intptr_t>(value);
  if (id < 0 || id >= m_nNames) hsCheckFailed("a name found in the hash has an id outside the set");
  return static_cast<int>(id);
}

bool NamedIdsSet::addNamedId(const char* name) {
  if (m_hash.contains(name, nullptr)) {
    fprintf(hsErr(), "ERROR: '%s' is already in the set.\n", name);
    return false;
  }
  if (m_nNames >= m_capacity) {
    fprintf(hsErr(), "ERROR: Too many names in set.\n");
    return false;
  }
  m_names.resize(static_cast<size_t>(m_nNames) + 1);
  m_names[m_nNames].assign(name != nullptr ? name : "");
  if (!m_hash.insert(name, reinterpret_cast<void*>(static_cast<intptr_t>(m_nNames)))) {
    fprintf(hsErr(), "ERROR: Problems adding '%s' to hash.\n", name != nullptr ? name : "(null)");
    return false;
  }
  ++m_nNames;
  return true;
}

const char* NamedIdsSet::getName(int id) const {
  if (id < 0 || id >= m_nNames) return nullptr;
  return m_names[id].c_str();
}

// ---- TargetSets ---------------------------------------------------------------------------------

bool TargetSets::init() {
  clear();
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
  clear();
  if (nTFs < 0 || maxProms < 0) {
    fprintf(hsErr(), "ERROR: Failed to allocate fingerprints.\n");
    return false;
  }
  size_t cells = static_cast<size_t>(nTFs) * static_cast<size_t>(maxProms);
  try {
    m_values.assign(cells, 0.0);
    m_hits.assign(cells, 0);
    m_effLen.assign(cells, 0);
    m_positions.assign(static_cast<size_t>(maxProms), PositionList());
    m_lastPositionCol.assign(static_cast<size_t>(maxProms), -1);
  } catch (const std::bad_alloc&) {
    clear();
    fprintf(hsErr(), "ERROR: Failed to allocate fingerprints.\n");
    return false;
  }
  m_nTFs = nTFs;
  m_maxProms = maxProms;
  m_nProms = 0;
  return true;
}

void Fingerprints::clear() {
  std::vector<double>().swap(m_values);
  std::vector<int>().swap(m_hits);
  std::vector<int>().swap(m_effLen);
  std::vector<PositionList>().swap(m_positions);
  std::vector<int>().swap(m_lastPositionCol);
  m_nTFs = 0;
  m_maxProms = 0;
  m_nProms = 0;
}

int Fingerprints::findPositions(int row, int col) const {
  const std::vector<int>& cols = m_positions[row].cols;
  auto it = std::lower_bound(cols.begin(), cols.end(), col);
  return (it != cols.end() && *it == col) ? static_cast<int>(it - cols.begin()) : -1;
}

void Fingerprints::setHitsLocations(int row, int col, int n, const int* positions) {
  // The reader's case first: a column after the row's last one, usually without positions.
  const bool after = m_lastPositionCol[row] < col;
  if (after && positions != nullptr && n <= 0) return;
  PositionList& list = m_positions[row];
  int at = after ? -1 : findPositions(row, col);
  if (at >= 0) list.count[at] = 0;  // a replaced array is dropped (its pool space stays)
  if (positions == nullptr) {
    fprintf(hsErr(), "ERROR: No hits locations for promoter #%d, TF #%d (NULL).\n", row, col);
    return;
  }
  if (n <= 0) return;
  if (after) m_lastPositionCol[row] = col;
  if (at < 0) {
    auto it = std::lower_bound(list.cols.begin(), list.cols.end(), col);
    at = static_cast<int>(it - list.cols.begin());
    list.cols.insert(it, col);
    list.start.insert(list.start.begin() + at, 0);
    list.count.insert(list.count.begin() + at, 0);
  }
  list.start[at] = static_cast<int>(list.pool.size());
  list.pool.insert(list.pool.end(), positions, positions + n);
  list.count[at] = n;
}

int Fingerprints::getNHitsLocations(int row, int col) const {
  const int at = findPositions(row, col);
  return at < 0 ? 0 : m_positions[row].count[at];
}

const int* Fingerprints::getHitsLocations(int row, int col) const {
  const int at = findPositions(row, col);
  if (at < 0 || m_positions[row].count[at] == 0) return nullptr;
  return m_positions[row].pool.data() + m_positions[row].start[at];
}

bool Fingerprints::setNProms(int n) {
  if (n < 0 || n > m_maxProms) {
    fprintf(hsErr(), "ERROR: Number of promoters in use (%d) exceeds the rows allocated (%d).\n", n,
            m_maxProms);
    return false;
  }
  m_nProms = n;
  return true;
}
