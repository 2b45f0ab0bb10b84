// Tests of hitscan's string hash, named-id sets, target sets and fingerprint table.
#include "hitscan/tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hitscan/test_util.h"

using hstest::CapturedStreams;

TEST(StringHash, StartSlotFollowsTheSquaredSignedCharacterRecurrence) {
  StringHash h;
  // With size 23, 'a' (97) gives 9409 + 3 * 17 + 5 = 9465, and 9465 mod 23 = 12; 'b' and 'c' go on
  // from 12 and 8 the same way.
  ASSERT_TRUE(h.init(23));
  EXPECT_EQ(h.hashValue("abc"), 9);  // 17 -> 12 -> 8 -> 9
  // A byte above 127 counts as negative before squaring: 200 adds 56 * 56, not 200 * 200.
  StringHash big;
  // The size is large enough that the single step, 3136 + 51 + 5 = 3192, stays below it, so the
  // expected slot is that sum unreduced.
  ASSERT_TRUE(big.init(100003));
  const char s[] = {static_cast<char>(200), 0};
  EXPECT_EQ(big.hashValue(s), (56 * 56 + 3 * 17 + 5) % 100003);
}

TEST(StringHash, InsertReplacesTheValueOfAnEqualString) {
  CapturedStreams cap;
  StringHash h;
  ASSERT_TRUE(h.init(23));
  int x = 1, y = 2;
  ASSERT_TRUE(h.insert("a", &x));
  ASSERT_TRUE(h.insert("a", &y));
  EXPECT_EQ(h.count(), 1);
  void* v = nullptr;
  ASSERT_TRUE(h.contains("a", &v));
  EXPECT_EQ(v, &y);
  // A miss writes null through the value pointer, replacing the &y that the lookup above left
  // there.
  EXPECT_FALSE(h.contains("b", &v));
  EXPECT_EQ(v, nullptr);
}

TEST(StringHash, LengthLimitsAndRefusals) {
  CapturedStreams cap;
  StringHash h;
  ASSERT_TRUE(h.init(23));
  std::string s200(200, 'x'), s201(201, 'x');
  EXPECT_TRUE(h.insert(s200.c_str(), nullptr));
  EXPECT_TRUE(h.contains(s200.c_str(), nullptr));
  // 201 characters is one past kHashMaxString. contains refuses it too but prints nothing, so the
  // error text below holds lines from the three refused inserts only.
  EXPECT_FALSE(h.insert(s201.c_str(), nullptr));
  EXPECT_FALSE(h.contains(s201.c_str(), nullptr));
  EXPECT_FALSE(h.insert("", nullptr));
  EXPECT_FALSE(h.insert(nullptr, nullptr));
  EXPECT_EQ(cap.errText(),
            "ERROR: Cannot insert string to string-hash (length must be 1-200).\n"
            "ERROR: Cannot insert string to string-hash (length must be 1-200).\n"
            "ERROR: Cannot insert NULL string to string-hash.\n");
}

TEST(StringHash, RefusesOnceMoreThanAThirdFullEvenForAPresentString) {
  CapturedStreams cap;
  StringHash h;
  // 9 / 3 = 3, so inserts pass while the count is at most 3: four strings go in, and the fifth
  // try, with the count at 4, is refused.
  ASSERT_TRUE(h.init(9));  // refuses once count > 3
  for (const char* s : {"a", "b", "c", "d"}) ASSERT_TRUE(h.insert(s, nullptr));
  EXPECT_FALSE(h.insert("e", nullptr));
  // The fullness check comes before any lookup, so even giving a present string a new value is
  // refused.
  EXPECT_FALSE(h.insert("a", nullptr));
  // Only the first line is compared, because the refusal of "a" adds a second line.
  EXPECT_EQ(hstest::firstLine(cap.errText()),
            "ERROR: Cannot insert string to string-hash - hash is full (4 strings).");
  EXPECT_FALSE(h.init(3));  // a size of 3 or less is refused with an error line
}

TEST(NamedIdsSet, DenseIdsDuplicatesAndCapacity) {
  CapturedStreams cap;
  NamedIdsSet s;
  ASSERT_TRUE(s.init(2));
  EXPECT_TRUE(s.addNamedId("TF1"));
  // The duplicate is refused while there is still room, so its error names the duplicate and not
  // the capacity.
  EXPECT_FALSE(s.addNamedId("TF1"));
  EXPECT_TRUE(s.addNamedId("TF2"));
  EXPECT_FALSE(s.addNamedId("TF3"));
  EXPECT_EQ(s.size(), 2);
  EXPECT_EQ(s.getId("TF1"), 0);
  EXPECT_EQ(s.getId("TF2"), 1);
  EXPECT_EQ(s.getId("TF3"), -1);
  EXPECT_STREQ(s.getName(1), "TF2");
  EXPECT_EQ(s.getName(2), nullptr);
  EXPECT_EQ(s.getName(-1), nullptr);
  EXPECT_EQ(cap.errText(),
            "ERROR: 'TF1' is already in the set.\n"
            "ERROR: Too many names in set.\n");
}

TEST(NamedIdsSet, OverlongNameFailsInTheHash) {
  CapturedStreams cap;
  NamedIdsSet s;
  ASSERT_TRUE(s.init(5));
  std::string longName(201, 'n');
  // A refusal from the hash leaves the id untaken: the size stays 0, and the set adds its own line
  // after the hash's.
  EXPECT_FALSE(s.addNamedId(longName.c_str()));
  EXPECT_EQ(s.size(), 0);
  EXPECT_EQ(cap.errText(),
            "ERROR: Cannot insert string to string-hash (length must be 1-200).\n"
            "ERROR: Problems adding '" + longName + "' to hash.\n");
}

TEST(TargetSets, SetsKeepFirstAppearanceOrderAndRefuseDuplicates) {
  CapturedStreams cap;
  // At most 3 sets of at most 2 promoters each. Set ids are arbitrary ints, and indexes follow
  // first appearance, so ids 7, 0 and 9 take indexes 0, 1 and 2.
  TargetSets t(3, 2);
  ASSERT_TRUE(t.init());
  EXPECT_TRUE(t.addPromToTarSet(5, "P5", 7));
  EXPECT_TRUE(t.addPromToTarSet(2, "P2", 0));
  EXPECT_TRUE(t.addPromToTarSet(5, "P5", 7));  // warns, size unchanged
  // The repeated promoter 5 took no room, so set 7 still has space for promoter 1.
  EXPECT_TRUE(t.addPromToTarSet(1, "P1", 7));
  EXPECT_FALSE(t.addPromToTarSet(3, "P3", 7));  // set 7 already holds 2
  EXPECT_TRUE(t.addPromToTarSet(3, "P3", 9));
  EXPECT_FALSE(t.addPromToTarSet(3, "P3", 4));  // a fourth set
  ASSERT_EQ(t.getNSets(), 3);
  EXPECT_EQ(t.getSetId(0), 7);
  EXPECT_EQ(t.getSetId(1), 0);
  EXPECT_EQ(t.getSetSize(0), 2);
  EXPECT_EQ(t.getSet(0)[0], 5);
  EXPECT_EQ(t.getSet(0)[1], 1);
  EXPECT_EQ(cap.errText(),
            "WARNING: Promoter #5 (P5) is already in target-set 7 - not adding.\n"
            "ERROR: Target-set 7 too large.\n"
            "ERROR: Too many target-sets.\n");
}

TEST(TargetSets, TheTwoThousandAndFirstSetIsRefused) {
  CapturedStreams cap;
  TargetSets t(2000, 40000);
  ASSERT_TRUE(t.init());
  // One promoter may belong to any number of sets; here only the number of sets is limited.
  for (int id = 1; id <= 2000; ++id) ASSERT_TRUE(t.addPromToTarSet(0, "P", id));
  EXPECT_FALSE(t.addPromToTarSet(0, "P", 2001));
  EXPECT_EQ(cap.errText(), "ERROR: Too many target-sets.\n");
}

TEST(Fingerprints, CellsPositionsAndRowsInUse) {
  CapturedStreams cap;
  Fingerprints f;
  ASSERT_TRUE(f.init(2, 3));
  EXPECT_EQ(f.getNProms(), 0);
  EXPECT_EQ(f.getNRows(), 0);  // nothing is allocated before the rows are taken
  ASSERT_TRUE(f.setNProms(3));
  EXPECT_EQ(f.getHits(2, 1), 0);
  EXPECT_EQ(f.getValue(2, 1), 0.0);
  f.setHits(2, 1, 4);
  f.setValue(2, 1, 0.5);
  f.setEffLength(2, 1, 99);
  const int pos[] = {-40000, 70000, 3};  // relative positions beyond 16 bits are kept
  f.setHitsLocations(2, 1, 2, pos);
  ASSERT_EQ(f.getNHitsLocations(2, 1), 2);
  EXPECT_EQ(f.getHitsLocations(2, 1)[0], -40000);
  EXPECT_EQ(f.getHitsLocations(2, 1)[1], 70000);
  // A count of zero removes the cell's positions, so the getter returns null rather than an empty
  // run.
  f.setHitsLocations(2, 1, 0, pos);
  EXPECT_EQ(f.getHitsLocations(2, 1), nullptr);
  // Null positions with a nonzero count are refused with an error line, and the counts of other
  // cells stay as they were.
  f.setHitsLocations(1, 0, 1, nullptr);
  EXPECT_EQ(f.getHits(2, 1), 4);
  EXPECT_EQ(f.getEffLength(2, 1), 99);
  EXPECT_EQ(f.getHits(1, 1), 0);
  // Four rows exceed the maximum of 3; the refusal keeps the previous count.
  EXPECT_FALSE(f.setNProms(4));
  EXPECT_EQ(f.getNProms(), 3);
  EXPECT_EQ(cap.errText(),
            "ERROR: No hits locations for promoter #1, TF #0 (NULL).\n"
            "ERROR: Number of promoters in use (4) exceeds the rows allocated (3).\n");
}

TEST(Fingerprints, RowsGrowInBlocksAndColumnsCopyAcrossThem) {
  // 2 * 1024 + 5 = 2053 rows: two full blocks and five rows of a third.
  const int nRows = 2 * Fingerprints::kBlockRows + 5;
  Fingerprints f;
  ASSERT_TRUE(f.init(3, 40000));
  ASSERT_TRUE(f.growRows(1));
  EXPECT_EQ(f.getNRows(), Fingerprints::kBlockRows);
  for (int r = 0; r < nRows; ++r) {
    // Growing to a row count that already exists keeps the cells already written, as the column
    // copies below show.
    ASSERT_TRUE(f.growRows(r + 1));
    for (int c = 0; c < 3; ++c) {
      f.setValue(r, c, r + 0.25 * c);
      f.setHits(r, c, r * 3 + c);
    }
  }
  ASSERT_TRUE(f.setNProms(nRows));
  EXPECT_EQ(f.getNRows(), 3 * Fingerprints::kBlockRows);
  std::vector<double> values(nRows);
  std::vector<int> hits(nRows);
  f.copyValueColumn(2, nRows, values.data());
  f.copyHitsColumn(1, nRows, hits.data());
  // Counting mismatches gives one failure message instead of one per row. Column 2 should hold r +
  // 0.5 and column 1 should hold 3r + 1.
  int bad = 0;
  for (int r = 0; r < nRows; ++r) bad += values[r] != r + 0.5 || hits[r] != r * 3 + 1;
  EXPECT_EQ(bad, 0);
}
