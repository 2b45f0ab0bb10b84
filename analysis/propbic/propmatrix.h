// The property matrix: real-valued properties of the genes of one gene universe, one row of values
// per property (an expression condition or any other measured quantity), one value per gene id.
//
// The matrix is filled one table at a time through `read`, which hands a format word and a map of
// text parameters to one of three readers:
//   "txt"  a TAB-separated table (header of property names, one gene per line), appended after the
//          properties already held, with optional base-2 logarithms (a value at or below 0 has
//          none and is missing), standardisations and the subtraction of a reference property;
//   "tab"  a directory holding a key table "expk.txt" (id, name, label, series, parameter, array
//          type) and a value table "expr.txt" (gene id, property id, value triples), appended after
//          the properties already held, unnamed cells holding "default_val" (a whole number, or
//          "NA"/"nan" for the missing value);
//   "gxp"  the raw-data block between "<QVZRawData>" and "</QVZRawData>" of a TAB-separated export
//          (three leading columns, then one property per column), appended likewise.
// After reading, properties can be standardised per property or per gene, a reference property can
// be subtracted, and the property key (id TAB name) can be written. A missing value is the most
// negative finite float; only finite values above it count as present.
//
// Readers report progress and problems on standard error and return false when they read no file
// (no "file" parameter, or a file that cannot be opened). A table that yields nothing is fatal,
// naming the file: an empty file, a "txt" table or "gxp" block whose header names no property,
// that has no data rows, whose rows name no gene of the universe or whose every value in those
// rows is missing ("NA" everywhere, or no value above 0 to take a logarithm of), a "gxp" file
// without its block, a "tab" key or value table without records, or a "tab" table whose every
// cell is missing (records of "NA" only, with "NA" for the default value).
// The "txt" and "tab" tables are read to their ends: a value that is not a whole finite number
// (empty cells, "NA" and "nan" are missing values), a record cut short or not numeric, a key id
// beyond what 1 GB of values holds, or a value-table record outside the matrix ("Bad var num ",
// "Bad exp num ") is fatal, naming the file and line.
#pragma once

#include <cfloat>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

class VarUniverse;

class PropMatrix {
 public:
  // Per-property mode word; readers give new properties mode 0, and the matrix never reads it.
  using PropMode = int32_t;

  // Marks a value that is not present.
  static constexpr float kMissing = -FLT_MAX;
  // True for a value the standardisations and the subtraction use: finite and above kMissing.
  static bool is_present(float x) { return x > kMissing && x <= FLT_MAX; }

  // Binds the gene universe (not owned; it must outlive the matrix); the matrix starts empty.
  explicit PropMatrix(const VarUniverse& universe);
  PropMatrix(const PropMatrix&) = default;
  // Copies the five per-property tables; the universe binding stays (both must share it).
  PropMatrix& operator=(const PropMatrix& other);

  // Reads one table of the given format ("txt", "tab" or "gxp", case sensitive) and returns the
  // reader's result; any other format ("geo" included) reads nothing and returns false.
  bool read(const std::string& type, std::map<std::string, std::string>& params);
  bool read_txt(std::map<std::string, std::string>& params);
  bool read_tab(std::map<std::string, std::string>& params);
  bool read_gxp(std::map<std::string, std::string>& params);

  // One line per property: the id, a TAB and the name.
  void dump_expk(std::ostream& out);

  // Standardise each property p >= first_prop over its present gene values (population standard
  // deviation); a property whose present values are all equal is only centred. A negative
  // first_prop, or one at or past the property count, changes nothing.
  void prop_normalize(int first_prop);
  // The same per gene over the properties p >= first_prop.
  void gene_normalize(int first_prop);
  // Subtracts the row of ref_prop (as it was before the call) from every property p >= first_prop;
  // a cell stays or becomes missing when either operand is missing. A ref_prop that is not a
  // property is reported and nothing is subtracted.
  void substract_cond(int first_prop, int ref_prop);

  int prop_count() const { return static_cast<int>(m_prop_names.size()); }

  const VarUniverse& m_universe;
  std::vector<std::vector<float>> m_values;  // by property id, then gene id
  std::vector<std::string> m_prop_names;     // by property id; its length is the property count
  std::vector<PropMode> m_prop_modes;
  std::vector<int32_t> m_parametric;   // 1 parametric, 0 read as nonparametric
  std::vector<int32_t> m_array_types;  // -1 when the reader gives none

 private:
  // Brings the four other per-property tables to the length of m_prop_names: new rows hold
  // fill_value for every gene, new modes 0, new flags parametric and new array types array_type.
  void extend_tables(float fill_value, int32_t parametric, int32_t array_type);
  // The gene id of a table's gene name, or -1: its alias, synonym or name (and with with_m also
  // the name with "m" put in front), the first that gives a gene of the universe.
  int gene_of(const std::string& name, bool with_m) const;
  int gene_count() const;
};
