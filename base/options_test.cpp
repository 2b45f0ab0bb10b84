// Options store: file grammar, scopes, arrays, getter misses, copies and every fatal text.
#include "base/options.h"
#include "base/options_testing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string_view>

#include "base/scratch_testing.h"
#include "base/tablereader.h"
#include "base/encoding_testing.h"

namespace {

// A regex that matches s literally.
std::string literal(const std::string& s) {
  std::string re;
  for (char c : s) {
    // Only these characters are escaped; others such as ':', '-' or '"' are copied as they are,
    // because they have no special meaning outside brackets.
    if (std::string_view(".^$|()[]{}*+?\\").find(c) != std::string_view::npos) re += '\\';
    re += c;
  }
  return re;
}

// Each form puts blanks, TABs or both around the name, the "=" and the value; every one of them
// must read back as the integer 5.
TEST(OptionsRead, AssignmentFormsStoreUnderScopeAndName) {
  const char* forms[] = {"n=5", "n = 5", "n   =   5", "n=5   ", "n =5 \t", "n\t= 5",
                         "\tn\t=\t5\t", "   n = 5", "n =\t 5"};
  // The "[S]" line in front makes the key "S::n", so each form is read under the same scope.
  for (const char* line : forms) {
    options o = options_from_text(std::string("[S]\n") + line + "\n");
    EXPECT_EQ(o.get_int("S", "n", true), 5) << line;
  }
  // TABs are blanks: a trailing TAB is not part of a file name.
  EXPECT_EQ(options_from_text("[S]\nn = r2.txt\t\n").get_str("S", "n", true), "r2.txt");
  // Blanks and TABs inside the brackets are trimmed as well, so "[ S\t]" names scope S.
  EXPECT_EQ(options_from_text("[ S\t]\nn = 1\n").get_int("S", "n", true), 1);
  // Leading white space does not hide a scope line or a comment line.
  EXPECT_EQ(options_from_text("  [S]\n\t# comment\nn = 1\n").get_int("S", "n", true), 1);
}

TEST(OptionsRead, LinesKindsAndScopes) {
  // Before any scope line, keys go under the empty scope ("::top"). Words after "]" are ignored,
  // and a "#" is a comment only at the start of a line. "empty =" stores an empty string, a scope
  // line without "]" still names "Open scope", and "[]" returns to the empty scope.
  options o = options_from_text(
      "top = 1\n"
      "\n"
      "# a = 2\n"
      "[Kudu] trailing words\n"
      "hash = 5 # not a comment\n"
      " \t \n"
      "empty =\n"
      "[Open scope\n"
      "x = 7\n"
      "[]\n"
      "y = 8\n");
  EXPECT_EQ(o.get_int("", "top", true), 1);
  // The key is looked up in `values` directly, to pin the "scope::name" form with an empty scope.
  EXPECT_EQ(o.values.count("::top"), 1u);
  EXPECT_FALSE(o.has("", "a"));
  // The "#" after a value is kept, because a comment needs "#" as the first non-blank character.
  EXPECT_EQ(o.get_str("Kudu", "hash", true), "5 # not a comment");
  EXPECT_EQ(o.get_str("Kudu", "empty", true), "");
  EXPECT_EQ(o.get_int("Open scope", "x", true), 7);
  EXPECT_EQ(o.get_int("", "y", true), 8);
}

// The "\r" of every "\r\n" pair is removed from single values, from string items (which keep their
// inner blanks) and from lines of numbers.
TEST(OptionsRead, CrlfLineEndsAreStripped) {
  options o = options_from_text(
      "[T]\r\n"
      "file = genes.txt\r\n"
      "names = { s 2\r\n"
      "alpha\r\n"
      "beta gamma\r\n"
      "}\r\n"
      "nums = { i 3\r\n"
      "1 2\r\n"
      "3\r\n"
      "}\r\n");
  EXPECT_EQ(o.get_str("T", "file", true), "genes.txt");
  EXPECT_THAT(*o.get_strs("T", "names", true), testing::ElementsAre("alpha", "beta gamma"));
  EXPECT_THAT(*o.get_ints("T", "nums", true), testing::ElementsAre(1, 2, 3));
  // A last line that ends in a lone "\r" and no "\n" is accepted; it is not the fatal stray
  // carriage return.
  EXPECT_EQ(options_from_text("[T]\r\nx = 1\r").get_int("T", "x", true), 1);  // "\r" ends the file
}

// The accepted forms include a leading '+', an exponent, a leading '.', and an integer text read
// as a float.
TEST(OptionsRead, NumericConversions) {
  options o = options_from_text(
      "a = 42\nc =  -3\nd = 2.5e1\ne = +7\n"
      "g = 3.4028235e38\nh = -3.4028235e+38\nj = .5\n");
  EXPECT_EQ(o.get_int("", "a", true), 42);
  EXPECT_EQ(o.get_int("", "c", true), -3);
  EXPECT_EQ(o.get_int("", "e", true), 7);
  EXPECT_FLOAT_EQ(o.get_float("", "d", true), 25.0f);
  EXPECT_FLOAT_EQ(o.get_float("", "a", true), 42.0f);
  EXPECT_FLOAT_EQ(o.get_float("", "j", true), 0.5f);
  // The printed largest float rounds back to it, not to an infinity.
  EXPECT_EQ(o.get_float("", "g", true), std::numeric_limits<float>::max());
  // A negative value with an explicit "e+" exponent reaches the lowest finite float in the same
  // way.
  EXPECT_EQ(o.get_float("", "h", true), -std::numeric_limits<float>::max());
}

TEST(OptionsDeathTest, ValuesThatAreNotWhollyNumbersAreFatal) {
  // Each of these fails on its own ground: an exponent, trailing text, a decimal point, a hex
  // prefix, a trailing comment, empty text, or 99999999999, which is above the int maximum of
  // 2147483647.
  const char* ints[] = {"abc", "1e3", "12abc", "yes", "", "2.5", "99999999999", "0x10", "5 # c"};
  for (const char* v : ints) {
    options o = options_from_text(std::string("[K]\nn = ") + v + "\n");
    EXPECT_DEATH(o.get_int("K", "n", true),
                 literal(std::string("option K::n = \"") + v + "\" is not an integer"))
        << v;
  }
  // "nan" and "inf" are refused. "1e300" and "3.4028236e38" lie beyond the float range, and a hex
  // float is not accepted.
  const char* floats[] = {"abc", "2.5e1x", "nan", "inf", "1e300", "3.4028236e38", "0x1p3", ""};
  for (const char* v : floats) {
    options o = options_from_text(std::string("[K]\nf = ") + v + "\n");
    EXPECT_DEATH(o.get_float("K", "f", true),
                 literal(std::string("option K::f = \"") + v + "\" is not a number"))
        << v;
  }
  // A long value is quoted by its first 200 characters.
  options o = options_from_text("[K]\nn = " + std::string(300, '9') + "\n");
  // The message still names scope and key; only the quoted value is cut to 200 characters followed
  // by "...".
  EXPECT_DEATH(o.get_int("K", "n", true),
               literal("option K::n = \"" + std::string(200, '9') + "...\" is not an integer"));
}

// After "{", the type and the count may be separated by TABs, and words after the count are
// ignored. Numbers may spread over several lines, and "}" may end the last item line. In an "s"
// array each line is one item, so "# = {" is an item, not a comment or a new array.
TEST(OptionsArrays, ItemsSpreadOverLinesAndClosingCandidates) {
  options o = options_from_text(
      "[A]\n"
      "f4 = { f 4 ignored words\n"
      "1.5 2\n"
      "3 4.25\n"
      "}\n"
      "i3 = {\ti\t3\n"
      "7 8 9 }\n"  // the closing brace may end the last item line
      "s2 = { s 2\n"
      "two words\n"
      "# = {\n"
      "\n"  // lines of blanks may stand before the closing line
      " \t\n"
      "} trailing\n"
      "e0 = { i 0\n"
      "}\n"
      "blank = { s \n"  // an empty count token is 0
      "}\n");
  // The two item lines "1.5 2" and "3 4.25" are gathered into one vector of four floats.
  EXPECT_THAT(*o.get_floats("A", "f4", true), testing::ElementsAre(1.5f, 2.0f, 3.0f, 4.25f));
  EXPECT_THAT(*o.get_ints("A", "i3", true), testing::ElementsAre(7, 8, 9));
  EXPECT_THAT(*o.get_strs("A", "s2", true), testing::ElementsAre("two words", "# = {"));
  // A count of 0 gives a non-null empty vector, which differs from the null that a missing
  // optional array gives.
  EXPECT_TRUE(o.get_ints("A", "e0", true)->empty());
  EXPECT_TRUE(o.get_strs("A", "blank", true)->empty());
}

TEST(OptionsArrays, TablesAreIndependent) {
  // The single value "k" and the int array "k" live in separate tables under the same key, and
  // neither replaces the other.
  options o = options_from_text("k = 3\nk = { i 1\n4\n}\nf = { f 1\n2\n}\n");
  EXPECT_EQ(o.get_int("", "k", true), 3);
  EXPECT_THAT(*o.get_ints("", "k", true), testing::ElementsAre(4));
  // "f" exists only in the float table, so the int table has no entry for it and an optional read
  // gives null.
  EXPECT_EQ(o.get_ints("", "f", false), nullptr);
  EXPECT_EQ(o.get_float("", "f", false), 0.0f);
  // `has` looks only at single values, so a key that holds only an array reads as absent.
  EXPECT_FALSE(o.has("", "f"));
}

TEST(OptionsArrays, LastLineWithoutNewline) {
  // The closing "}" and a final assignment are both parsed when no "\n" follows them.
  EXPECT_THAT(*options_from_text("a = { i 2\n1 2\n}").get_ints("", "a", true),
              testing::ElementsAre(1, 2));
  EXPECT_EQ(options_from_text("x = 1\ny = 2").get_int("", "y", true), 2);
}

TEST(OptionsStore, LaterFilesOverrideAndKeepTheScope) {
  options o;
  read_options_text(o, "[S]\nv = 1\narr = { i 1\n5\n}\n");
  std::vector<int>* first = o.get_ints("S", "arr", true);
  // The second text has no scope line, so cur_scope is still "S" from the first read and both keys
  // are replaced.
  read_options_text(o, "v = 2\narr = { i 1\n6\n}\n");  // no scope line: still in S
  EXPECT_EQ(o.get_int("S", "v", true), 2);
  EXPECT_THAT(*o.get_ints("S", "arr", true), testing::ElementsAre(6));
  // The array pointer taken before the second read still holds 5, because a store never frees an
  // array.
  EXPECT_THAT(*first, testing::ElementsAre(5));  // the replaced array stays alive

  std::ifstream missing("/nonexistent/options.txt");
  o.read(missing, false);
  // Only "S::v" is in `values`: the array went to `int_arrays`, and the stream that failed to open
  // added nothing.
  EXPECT_EQ(o.values.size(), 1u);
}

TEST(OptionsStore, OptionalMissesAndTheirPlaceholders) {
  options o;
  EXPECT_EQ(o.get_int("S", "i", false), 0);
  EXPECT_EQ(o.get_float("S", "f", false), 0.0f);
  // The numeric getters neither insert a default nor record an empty value.
  EXPECT_TRUE(o.values.empty());  // numeric misses leave the store alone

  std::string& s = o.get_str("S", "s", false);
  EXPECT_EQ(s, "");
  EXPECT_EQ(&o.get_str("S", "s", true), &s);  // the entry now exists, also for a required read

  // The miss leaves a null placeholder under "S::a" in `str_arrays`; a second optional read finds
  // that placeholder and still gives null.
  EXPECT_EQ(o.get_strs("S", "a", false), nullptr);
  EXPECT_EQ(o.str_arrays.count("S::a"), 1u);
  EXPECT_EQ(o.get_strs("S", "a", false), nullptr);
}

TEST(OptionsStore, CopiesShareArraysAndStrRefsStayValid) {
  // The store is made on the heap so that it can be deleted while the array pointer taken from it
  // is still used.
  auto* o = new options(options_from_text("[S]\nname = x\nl = { f 2\n1 2\n}\n"));
  options copy(*o);
  std::string& ref = o->get_str("S", "name", true);
  // Copying a store copies the array pointers, not the arrays, so both stores hand out the same
  // vector.
  EXPECT_EQ(copy.get_floats("S", "l", true), o->get_floats("S", "l", true));
  EXPECT_EQ(copy.cur_scope, "S");
  std::vector<float>* arr = o->get_floats("S", "l", true);
  // std::map keeps references to its elements valid when other keys are inserted, so `ref` still
  // points at "x".
  o->get_str("S", "other", false);  // inserting elsewhere keeps references valid
  EXPECT_EQ(ref, "x");
  delete o;
  EXPECT_THAT(*arr, testing::ElementsAre(1.0f, 2.0f));  // arrays outlive the store
}

TEST(OptionsStore, UnreadKeysOfAScope) {
  options o = options_from_text(
      "[Kudu]\nBootstrapNum = 5\nBootstapNum = 7\nList = { i 1\n1\n}\nFlag = 1\n"
      "[Other]\nx = 1\n");
  // The keys come in map order: "BootstapNum" sorts before "BootstrapNum" because 'a' < 'r', and
  // array keys such as "List" are listed along with single values.
  EXPECT_THAT(o.unread_keys("Kudu"),
              testing::ElementsAre("Kudu::BootstapNum", "Kudu::BootstrapNum", "Kudu::Flag",
                                   "Kudu::List"));
  // An int read, an optional array read that finds its key and a `has` call each mark their key as
  // read, which leaves only the misspelt key.
  o.get_int("Kudu", "BootstrapNum", true);
  o.get_ints("Kudu", "List", false);
  o.has("Kudu", "Flag");
  EXPECT_THAT(o.unread_keys("Kudu"), testing::ElementsAre("Kudu::BootstapNum"));
  // A scope is matched whole, so "Oth" does not select the keys of "Other".
  EXPECT_THAT(o.unread_keys("Oth"), testing::IsEmpty());
}

TEST(OptionsStore, ScopesThatNoGetterAsksInAreListedWithTheirFileAndLine) {
  options o;
  std::istringstream in("[Kudu]\nBootstrapNum = 5\n\n[kudu]\nMinClsSize = 2\n[Tables]\n[Kudu]\n");
  o.read(in, false, "run.opts");
  std::istringstream more("[Extra]\n");
  o.read(more, false, "more.opts");
  o.get_int("Kudu", "BootstrapNum", true);
  // "Tables" has no keys at all; an optional miss in it still marks the scope as asked.
  o.get_int("Tables", "absent", false);  // a scope asked in counts as known, found or not
  EXPECT_THAT(o.unread_scopes(), testing::ElementsAre("[kudu] (run.opts line 4)",
                                                      "[Extra] (more.opts line 1)"));
  o.has("Extra", "x");
  // `has` also marks its scope as asked, so "[Extra]" drops out of the list.
  EXPECT_THAT(o.unread_scopes(), testing::ElementsAre("[kudu] (run.opts line 4)"));
}

TEST(OptionsStore, AKeyGivenTwiceInOneFileIsWarnedNamingBothLines) {
  options o;
  // Lines: v on 2, 6 and 14; array k opens on 3 and 11; "k = 5" on 7 is a single value in another
  // table, and "v = 0" on 9 is under T. So v warns twice, pairing each value with the one just
  // before it, and k warns once for its two arrays.
  std::istringstream in(
      "[S]\nv = 1\nk = { i 1\n4\n}\nv = 2\nk = 5\n[T]\nv = 0\n[S]\nk = { i 1\n6\n}\nv = 3\n");
  testing::internal::CaptureStderr();
  o.read(in, false, "run.opts");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "warning: option S::v is given twice in run.opts (lines 2 and 6); the later value is "
            "used\n"
            "warning: option S::k is given twice in run.opts (lines 3 and 11); the later value is "
            "used\n"
            "warning: option S::v is given twice in run.opts (lines 6 and 14); the later value is "
            "used\n");
  EXPECT_EQ(o.get_int("S", "v", true), 3);
  EXPECT_THAT(*o.get_ints("S", "k", true), testing::ElementsAre(6));
  // A key of any length is quoted up to about 200 characters.
  const std::string huge(1 << 20, 'k');
  std::istringstream twice("[S]\n" + huge + " = 1\n" + huge + " = 2\n");
  testing::internal::CaptureStderr();
  // The lines are counted again from 1 in this read, and the keys of earlier reads do not count as
  // given twice.
  o.read(twice, false, "run.opts");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "warning: option S::" + std::string(197, 'k') + "... is given twice in run.opts (lines "
            "2 and 3); the later value is used\n");
  // A later file overrides without a word.
  std::istringstream later("[S]\nv = 4\n");
  testing::internal::CaptureStderr();
  o.read(later, false, "later.opts");
  // Keys given by earlier reads are not compared with the keys of a new read, so replacing them
  // prints nothing.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(o.get_int("S", "v", true), 4);
}

TEST(OptionsStore, VerboseEchoesParsingSteps) {
  options o;
  // A store that has just been built starts with verbose set.
  EXPECT_TRUE(o.verbose);
  std::istringstream in("[S]\nk = { i 1\n3\n}\nv = 4\n");
  testing::internal::CaptureStderr();
  o.read(in, true);
  std::string trace = testing::internal::GetCapturedStderr();
  // The trace wraps each line it reads in "%%" marks.
  EXPECT_THAT(trace, testing::HasSubstr("new line is %%[S]%%"));
  EXPECT_THAT(trace, testing::HasSubstr("new scope S"));
  EXPECT_THAT(trace,
              testing::HasSubstr("new option name is v\nline is left with 4\nnot array line\n"));
  EXPECT_THAT(trace, testing::HasSubstr("array k type i size 1"));
  EXPECT_THAT(trace, testing::HasSubstr("out of array read"));
  EXPECT_THAT(trace, testing::HasSubstr("assigning to v option 4"));

  std::istringstream quiet("w = 1\n");
  testing::internal::CaptureStderr();
  o.read(quiet, false);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // `read` stores the flag it was given, so a quiet read leaves verbose off.
  EXPECT_FALSE(o.verbose);
}

// One malformed text and the tail of the fatal output it must produce.
struct BadFile {
  const char* text;
  std::string message;  // literal text expected on the error stream
};

TEST(OptionsDeathTest, MalformedFilesEndInTheirFatalMessage) {
  // A long line is quoted by its first 200 characters.
  const std::string long_line = std::string(300, 'x') + "\n";
  const std::string long_item = "a = { s 1\nitem\n" + std::string(250, 'y') + "\n}\n";
  const std::string cr_only = "a lone carriage return inside the line (a file saved with CR-only "
                              "line ends?)";
  const BadFile cases[] = {
      {long_line.c_str(), "problem parsing line " + std::string(200, 'x') + "... (line 1)\n"},
      {long_item.c_str(), "After array items, line is " + std::string(200, 'y') + "... (line 3)\n"},
      // CR-only line ends: the whole file is its first line; a stray "\r" elsewhere is fatal too.
      {"[S]\rv = 1\rw = 2\r", cr_only + " (line 1)\n"},
      {"[S]\r\nv = 1\r\nw = 2\r3\r\n", cr_only + " (line 3)\n"},
      {"a = { i 2\n1\r2\n}\n", cr_only + " (line 2)\n"},
      {"a = { s 1\nx\ry\n}\n", cr_only + " (line 2)\n"},
      {"a b = 5\n", "bad option name (with space) -a b- pos is 1\noptions(58): problem parsing line a b = 5 (line 1)\n"},
      {"= 5\n", "options(58): problem parsing line = 5 (line 1)\n"},
      {"  \t = 5\n", "options(58): problem parsing line = 5 (line 1)\n"},
      {"a\tb = 5\n", "bad option name (with space) -a\tb- pos is 1\noptions(58): problem parsing line a\tb = 5 (line 1)\n"},
      {"no assignment here\n", "options(58): problem parsing line no assignment here (line 1)\n"},
      {"a = {i\n}\n", "options(58): problem parsing line a = {i (line 1)\n"},
      {"a = { i -2\n}\n", "options(58): problem parsing line a = { i -2 (line 1)\n"},
      {"[S]\nlst = { x 3\n", "Bad array type x for name lst (line 2)\n"},
      {"lst = { I 1\n1\n}\n", "Bad array type I for name lst (line 1)\n"},
      {"a = { i 3\n1 2 3\n", "After array items, line is  (at the end of the options text)\n"},
      {"a = { i 0\nx\n}\n", "After array items, line is x (line 2)\n"},
      {"a = { f 2\n1 2\nnot closed\n}\n", "After array items, line is not closed (line 3)\n"},
      {"a = { s 1\nitem\nany\n}\n", "After array items, line is any (line 3)\n"},
      {"a = { i 3\n1 2 3 4\n}\n", "After array items, line is 4 (line 2)\n"},
      {"a = { i 2\n1\n2\n3\n}\n", "After array items, line is 3 (line 4)\n"},
      {"a = { i 2\n1 zz\n}\n", "Array ::a: item 2 of 2 is \"zz\", not a number of type i (line 2)\n"},
      {"a = { i 2\n1 1e3\n}\n", "Array ::a: item 2 of 2 is \"1e3\", not a number of type i (line 2)\n"},
      {"a = { i 2000000000\n1 2\n}\n", "Array ::a: item 3 of 2000000000 is \"}\""},
      {"a = { f 1\n1e999\n}\n", "Array ::a: item 1 of 1 is \"1e999\", not a number of type f (line 2)\n"},
      {"a = { i 1x\n1\n}\n", "options(58): problem parsing line a = { i 1x (line 1)\n"},
      {"# note\n\n[S]\r\nv = 1\r\nbroken\r\n", "options(58): problem parsing line broken (line 5)\n"},
      {"a = { s 2\nx\ny\nz\nw\n", "After array items, line is z (line 4)\n"},
      {"a = { i 2\n1\n\n 2 \n}\nb = { i 1\n1 2\n}\n", "After array items, line is 2 (line 7)\n"},
  };
  for (const BadFile& c : cases) {
    // Each death statement runs in a child process, and the message is matched as text through
    // `literal`.
    EXPECT_DEATH(options_from_text(c.text), literal(c.message)) << c.text;
  }
}

TEST(OptionsDeathTest, AMalformedLineNamesItsFileAndLine) {
  options o;
  std::istringstream in("[S]\nv = 1\nbroken\n");
  EXPECT_DEATH(o.read(in, false, "run.opts"),
               literal("options(58): problem parsing line broken (run.opts line 3)\n"));
  std::istringstream cut("[S]\na = { s 2\nx\n");
  // The stream ends after one of the two string items, so the closing line is empty and the
  // message names the end of the file.
  EXPECT_DEATH(o.read(cut, false, "run.opts"),
               literal("After array items, line is  (at the end of run.opts)\n"));
  std::istringstream cr_only("[S]\rv = 1\rw = 2\r");
  EXPECT_DEATH(o.read(cr_only, false, "run.opts"),
               literal("a lone carriage return inside the line (a file saved with CR-only line "
                       "ends?) (run.opts line 1)\n"));
}

using kit_testing::utf16;

// A NUL byte is refused as such, naming the file and the line it stands on, wherever it stands:
// before the "\r" of a UTF-16 line end, a lone "\r" on its line or a bad array item before it.
TEST(OptionsDeathTest, NulBytesAreRefusedAsUtf16OrBinary) {
  using namespace std::string_literals;
  const std::string text = "# run\n[S]\nv = 1\nn = { i 2\n1 2\n}\n";
  const struct {
    std::string text;
    int line;
  } cases[] = {
      {utf16("[S]\r\nv = 1\r\n", false, true), 1},
      {utf16(text, false, false), 1},
      {utf16(text, true, true), 1},
      {"# run\n[S]\nv = 1\nw = a\0b\nx = 2\n"s, 4},
      {"[S]\nv = 1\r2\0\n"s, 2},
      {"[S]\nn = { i 3\n1 x 2\0\n}\n"s, 3},
      {"[S]\nn = { s 2\nfirst\nsec\0ond\n}\n"s, 4},
  };
  for (const auto& c : cases) {
    // A fresh store for each case, so no scope or key carries over from a previous case.
    options o;
    std::istringstream in(c.text);
    EXPECT_DEATH(o.read(in, false, "run.opts"),
                 literal("a NUL byte: the file looks like UTF-16 or binary; save it as UTF-8 "
                         "text (run.opts line " + std::to_string(c.line) + ")\n"))
        << c.line;
  }
}

TEST(OptionsDeathTest, RequiredMissIsFatalWithItsLine) {
  options o = options_from_text("[S]\nv = 1\n");
  // `has` marks S as asked, so no misspelt-scope warning can come before the anchored fatal
  // message.
  ASSERT_TRUE(o.has("S", "v"));  // S is a scope in use: no warning precedes the fatal error
  EXPECT_DEATH(o.get_int("S", "x", true), "^options\\(207\\): option does not exists: S::x\n");
  EXPECT_DEATH(o.get_float("S", "x", true), "^options\\(219\\): option does not exists: S::x\n");
  EXPECT_DEATH(o.get_str("T", "v", true), "^options\\(231\\): option does not exists: T::v\n");
  // "S::v" holds only a single value, so a required read of the int array under that key is a
  // miss.
  EXPECT_DEATH(o.get_ints("S", "v", true), "^options\\([0-9]+\\): option does not exists: S::v\n");
  EXPECT_DEATH(o.get_floats("S", "v", true), "^options\\(247\\): option does not exists: S::v\n");
  // The empty scope shows in the key as "::v".
  EXPECT_DEATH(o.get_strs("", "v", true), "^options\\(256\\): option does not exists: ::v\n");
}

// A required key missing from its scope and found under a scope no getter asked in (a misspelt
// "[kudu]") is named, with that scope's file and line, before the unchanged fatal error.
TEST(OptionsDeathTest, AMisspeltScopeHoldingARequiredKeyIsNamedBeforeTheFatalError) {
  options o;
  std::istringstream in(
      "[Kudu]\nSeed = 1\n[kudu]\nBootstrapNum = 5\nv = { i 1\n2\n}\n[Other]\nw = 1\n");
  o.read(in, false, "run.opts");
  EXPECT_DEATH(o.get_int("Kudu", "BootstrapNum", true),
               "^warning: options scope \\[kudu\\] \\(run.opts line 3\\) is not used \\(misspelt\\?\\); it "
               "holds BootstrapNum, and Kudu::BootstrapNum is required\n"
               "options\\(207\\): option does not exists: Kudu::BootstrapNum\n$");
  EXPECT_DEATH(o.get_ints("Kudu", "v", true),
               "^warning: options scope \\[kudu\\] \\(run.opts line 3\\) .*\n"
               "options\\(239\\)");
  // A key no other scope holds, or one held by a scope in use, gets the fatal error alone.
  EXPECT_DEATH(o.get_int("Kudu", "Threads", true), "^options\\(207\\): option does not exists");
  // This read marks "Other" as asked in this process, so the later miss of "w" in Kudu finds no
  // unasked scope to name.
  ASSERT_EQ(o.get_int("Other", "w", true), 1);
  EXPECT_DEATH(o.get_str("Kudu", "w", true), "^options\\(231\\): option does not exists");
}

TEST(OptionsDeathTest, RequiredArrayAfterOptionalMissIsStillFatal) {
  options o;
  // The optional miss leaves a null placeholder under "S::pts", and a later required read that
  // finds only the placeholder still dies.
  ASSERT_EQ(o.get_floats("S", "pts", false), nullptr);
  EXPECT_DEATH(o.get_floats("S", "pts", true), "options\\(247\\): option does not exists: S::pts");
}

// ---- A byte-order mark at the start of an options file

const std::string kMark = "\xEF\xBB\xBF";

// A file text, the `values` table it must give, and whether a whole-text re-read must give the
// same table.
struct MarkedOptions {
  const char* name;
  std::string text;
  std::map<std::string, std::string> values;
  bool whole_text_too;  // also read as kudu reads it: the file's text, then a string stream
};

// A mark is dropped only at the very start of a file. A lone first byte of it is kept in the key,
// and a mark after the first line stays part of the text.
const MarkedOptions kMarkedOptions[] = {
    {"plain", "[Random]\nseed = 3\n", {{"Random::seed", "3"}}, true},
    {"marked scope", kMark + "[Random]\nseed = 3\n", {{"Random::seed", "3"}}, true},
    {"marked key", kMark + "seed = 3\r\n", {{"::seed", "3"}}, true},
    {"marked comment", kMark + "# run\nseed = 3\n", {{"::seed", "3"}}, true},
    {"EF not a mark", "\xEF" "k = 1\n", {{"::\xEF" "k", "1"}}, true},
    {"a mark inside is text", "[S]\n" + kMark + "k = 1\n", {{"S::" + kMark + "k", "1"}}, true},
    // The whole text of a file read by the opener has lost its first mark already: a string
    // stream of it starts with the second.
    {"a second mark is text", kMark + kMark + "k = 1\n", {{"::" + kMark + "k", "1"}}, false},
};

TEST(OptionsRead, AByteOrderMarkAtTheStartOfTheFileIsDropped) {
  const std::string path = kit_testing::scratch_path("options", "marked.txt");
  for (const MarkedOptions& c : kMarkedOptions) {
    SCOPED_TRACE(c.name);
    // The file is written in binary mode, so the "\r\n" of "marked key" and the mark bytes reach
    // the file exactly as given.
    std::ofstream(path, std::ios::binary) << c.text;
    {  // a text handed over
      // Each case is checked three ways: as a text handed over, as the opened file, and, where
      // flagged, as the file's whole text read back through a string stream.
      options o = options_from_text(c.text);
      EXPECT_EQ(o.values, c.values);
    }
    {  // the opened file
      std::ifstream in;
      ASSERT_TRUE(open_table_file(in, path));
      options o;
      o.read(in, false, path);
      EXPECT_EQ(o.values, c.values);
    }
    if (c.whole_text_too) {
      std::ifstream in;
      ASSERT_TRUE(open_table_file(in, path));
      const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      options o;
      std::istringstream again(text);
      o.read(again, false, path);
      EXPECT_EQ(o.values, c.values);
    }
  }
  // Array items and line numbers read as without the mark.
  options o = options_from_text(kMark + "n = { i 2\n1 2\n}\nx = 1\n");
  EXPECT_THAT(*o.get_ints("", "n", true), testing::ElementsAre(1, 2));
}

TEST(OptionsDeathTest, AMarkedFileQuotesItsBadFirstLineWithoutTheMark) {
  EXPECT_DEATH(options_from_text(kMark + "bad line\n"),
               "problem parsing line bad line \\(line 1\\)");
}

}  // namespace
