// The property matrix and its three table readers (see propmatrix.h).
//
// Sections: value conversion shared by the readers; the matrix operations
// (assignment, dump, standardisations, subtraction); the "txt", "tab" and "gxp" readers.
#include "analysis/propbic/propmatrix.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <new>

#include "base/error.h"
#include "base/numparse.h"
#include "base/tablereader.h"
#include "model/varuniverse.h"

namespace {

// Values a "tab" key table may ask for through its largest property id: 1 GB of floats.
constexpr long long kMaxTabCells = 1LL << 28;
// Cells one read may add (16 GB of floats); larger tables come from a stray id.
constexpr double kMaxNewCells = 4294967296.0;

bool has(const std::map<std::string, std::string>& params, const char* key) {
  return params.count(key) != 0;
}

// Whether one of the rows values[first .. first + count - 1] holds a value other than missing,
// counted as the cells stand (a later record of a cell overwrites an earlier value).
bool any_present(const std::vector<std::vector<float>>& values, int first, int count,
                 float missing) {
  for (int k = 0; k < count; ++k)
    for (const float v : values[first + k])
      if (v != missing) return true;
  return false;
}

bool same_word(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  return i == a.size() && !b[i];
}

// True when text is a plain decimal real: [sign] digits [. digits] [(e|E) [sign] digits].
bool is_decimal_number(const std::string& t) {
  size_t i = 0;
  const size_t n = t.size();
  auto digits = [&] {
    const size_t start = i;
    while (i < n && t[i] >= '0' && t[i] <= '9') ++i;
    return i - start;
  };
  if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
  size_t mantissa = digits();
  if (i < n && t[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == n;
}

// A value field of the "gxp" table. An empty or blank field, and "NA" or "nan" (any case,
// blanks around), is the missing value; otherwise the field must be a whole decimal number,
// blanks around it allowed ("4.5kg", "abc" and hexadecimal forms are fatal, naming the file and
// line). A number beyond the float range is missing: it has no float to stand for it.
float field_value(const TableReader& r, const std::string& field, size_t column) {
  const size_t b = field.find_first_not_of(" \t\n\v\f\r");
  if (b == std::string::npos) return PropMatrix::kMissing;
  const size_t e = field.find_last_not_of(" \t\n\v\f\r") + 1;
  const std::string word = field.substr(b, e - b);
  if (same_word(word, "na") || same_word(word, "nan")) return PropMatrix::kMissing;
  double v = 0;
  if (!parse_double(word, v)) {
    // A decimal form too large for a double is still a number, only beyond the float range.
    if (!is_decimal_number(word))
      r.fail("column " + std::to_string(column + 1) + ": \"" + field +
             "\" is not a property value");
    return PropMatrix::kMissing;
  }
  const float f = static_cast<float>(v);
  return std::isfinite(f) ? f : PropMatrix::kMissing;
}

// A value cell of the "txt" table: an empty or blank cell, "NA" and "nan" (any case) are the
// missing value; anything else must be a whole finite number ("12abc" and "abc" are fatal, naming
// the table and the line).
float cell_value(const TableReader& r, const std::string& field) {
  const size_t b = field.find_first_not_of(" \t");
  if (b == std::string::npos) return PropMatrix::kMissing;
  const std::string word = field.substr(b, field.find_last_not_of(" \t") + 1 - b);
  if (same_word(word, "na") || same_word(word, "nan")) return PropMatrix::kMissing;
  return r.to_float(word, "a property value");
}

}  // namespace

// ---- the matrix

PropMatrix::PropMatrix(const VarUniverse& universe) : m_universe(universe) {}

PropMatrix& PropMatrix::operator=(const PropMatrix& other) {
  if (this == &other) return *this;
  m_values = other.m_values;
  m_prop_names = other.m_prop_names;
  m_prop_modes = other.m_prop_modes;
  m_parametric = other.m_parametric;
  m_array_types = other.m_array_types;
  return *this;
}

int PropMatrix::gene_count() const { return m_universe.num_vars(); }

int PropMatrix::gene_of(const std::string& name, bool with_m) const {
  const int n = gene_count();
  auto ok = [n](int g) { return g >= 0 && g < n; };
  int g = m_universe.id_of_alias(name);
  if (!ok(g)) g = m_universe.id_of_synonym(name);
  if (!ok(g)) g = m_universe.id_of_name(name);
  if (!ok(g) && with_m) g = m_universe.id_of_name("m" + name);
  return ok(g) ? g : -1;
}

void PropMatrix::extend_tables(float fill_value, int32_t parametric, int32_t array_type) {
  const size_t p = m_prop_names.size();
  const size_t n = static_cast<size_t>(gene_count());
  const size_t added = p > m_values.size() ? p - m_values.size() : 0;
  if (static_cast<double>(added) * static_cast<double>(n) > kMaxNewCells)
    FATAL("no room for " << added << " new properties over " << n << " genes");
  try {
    m_values.resize(p, std::vector<float>(n, fill_value));
  } catch (const std::bad_alloc&) {
    FATAL("no memory for " << added << " new properties over " << n << " genes");
  }
  m_prop_modes.resize(p, 0);
  m_parametric.resize(p, parametric);
  m_array_types.resize(p, array_type);
}

bool PropMatrix::read(const std::string& type, std::map<std::string, std::string>& params) {
  if (type == "txt") return read_txt(params);
  if (type == "tab") return read_tab(params);
  if (type == "gxp") return read_gxp(params);
  // "geo" is a known word without a reader here; like any other word it reads nothing.
  return false;
}

void PropMatrix::dump_expk(std::ostream& out) {
  for (size_t p = 0; p < m_prop_names.size(); ++p)
    out << static_cast<unsigned>(p) << '\t' << m_prop_names[p] << std::endl;
  if (!out) FATAL("cannot write the property key");
}

namespace {

// Mean and deviation of the present values of one property or gene: population variance
// E[x^2] - E[x]^2 summed in double. Values without spread (all equal, or a variance that rounding
// leaves at or below 0) get deviation 1, so that they are only centred.
struct Spread {
  int n = 0;
  double sum = 0, sumsq = 0;
  float lo = 0, hi = 0;
  void add(float x) {
    if (n == 0 || x < lo) lo = x;
    if (n == 0 || x > hi) hi = x;
    sum += x;
    sumsq += static_cast<double>(x) * x;
    ++n;
  }
  float mean() const { return static_cast<float>(sum / n); }
  double sd() const {
    const double m = sum / n;
    const double var = sumsq / n - m * m;
    return lo == hi || !(var > 0) ? 1.0 : std::sqrt(var);
  }
};

}  // namespace

void PropMatrix::prop_normalize(int first_prop) {
  const size_t np = m_prop_names.size();
  for (size_t p = static_cast<unsigned>(first_prop); p < np; ++p) {
    std::vector<float>& row = m_values[p];
    Spread s;
    for (float x : row)
      if (is_present(x)) s.add(x);
    if (s.n == 0) continue;
    const float mean = s.mean();
    const double sd = s.sd();
    for (float& x : row)
      if (is_present(x)) x = static_cast<float>((x - mean) / sd);
  }
}

void PropMatrix::gene_normalize(int first_prop) {
  const size_t np = m_prop_names.size();
  const size_t first = static_cast<unsigned>(first_prop);
  if (first >= np) return;
  const size_t n = static_cast<size_t>(gene_count());
  for (size_t g = 0; g < n; ++g) {
    Spread s;
    for (size_t p = first; p < np; ++p)
      if (g < m_values[p].size() && is_present(m_values[p][g])) s.add(m_values[p][g]);
    if (s.n == 0) continue;
    const float mean = s.mean();
    const double sd = s.sd();
    for (size_t p = first; p < np; ++p) {
      if (g >= m_values[p].size()) continue;
      float& x = m_values[p][g];
      if (is_present(x)) x = static_cast<float>((x - mean) / sd);
    }
  }
}

void PropMatrix::substract_cond(int first_prop, int ref_prop) {
  const size_t np = m_prop_names.size();
  if (static_cast<unsigned>(first_prop) >= np) return;
  if (ref_prop < 0 || static_cast<size_t>(ref_prop) >= np) {
    std::cerr << "reference property " << ref_prop << " is not one of the " << np
              << " properties, nothing subtracted" << std::endl;
    return;
  }
  const std::vector<float> ref = m_values[ref_prop];
  for (size_t p = static_cast<unsigned>(first_prop); p < np; ++p) {
    std::vector<float>& row = m_values[p];
    for (size_t g = 0; g < row.size(); ++g) {
      if (!is_present(row[g])) continue;
      row[g] = g < ref.size() && is_present(ref[g]) ? row[g] - ref[g] : kMissing;
    }
  }
}

// ---- "txt": a TAB-separated table with a header of property names

bool PropMatrix::read_txt(std::map<std::string, std::string>& params) {
  auto file_it = params.find("file");
  if (file_it == params.end()) {
    std::cerr << "missing options: file, giving up on these props" << std::endl;
    return false;
  }
  const std::string path = file_it->second;
  std::ifstream in;
  if (!open_table_file(in, path)) {
    std::cerr << "cannot open table " << path << std::endl;
    return false;
  }
  auto int_param = [&params](const char* key, int dflt) {
    auto it = params.find(key);
    return it == params.end() ? dflt : prefix_int(it->second.c_str());
  };
  const int take_log = int_param("take_log", 0);
  if (has(params, "take_log")) std::cerr << "take log is " << take_log << std::endl;
  const int key_col = int_param("key_col", 0);
  const int first_data_col = int_param("first_data_col", 1);
  if (key_col < 0) FATAL("table " << path << ": key_col " << key_col << " is not a column");
  if (first_data_col < 0)
    FATAL("table " << path << ": first_data_col " << first_data_col << " is not a column");
  const int32_t parametric = has(params, "nonparametric") ? 0 : 1;
  std::cerr << "will read " << path << std::endl;

  const int old_prop_count = prop_count();
  TableReader lines(in, path);
  if (!lines.next()) FATAL(path << ": the file is empty");
  {
    const std::vector<std::string> header = lines.tab_fields();
    for (size_t i = first_data_col; i < header.size(); ++i) {
      m_prop_names.push_back(header[i]);
      std::cerr << "got ptop " << header[i] << std::endl;
    }
  }
  const int new_props = prop_count() - old_prop_count;
  if (new_props == 0) FATAL(path << ": its header names no property column");
  std::cerr << "max pid " << prop_count() << std::endl;
  extend_tables(kMissing, parametric, -1);

  // log2 as the float natural logarithm over ln 2; base-10 logarithms rescaled to base 2.
  const float ln2 = static_cast<float>(std::log(2.0));
  const float log10_to_log2 = static_cast<float>(std::log(10.0) / std::log(2.0));
  const size_t value_col =
      std::max(static_cast<size_t>(first_data_col), static_cast<size_t>(key_col) + 1);
  int rows = 0, matched = 0;
  long dropped = 0;
  while (lines.next()) {
    ++rows;
    const std::vector<std::string> fields = lines.tab_fields();
    const std::string name =
        static_cast<size_t>(key_col) < fields.size() ? fields[key_col] : std::string();
    const int g = gene_of(name, true);
    if (g < 0) {
      std::cerr << "cannot match props for var " << name << std::endl;
      continue;
    }
    ++matched;
    for (size_t i = value_col; i < fields.size(); ++i) {
      const size_t k = i - value_col;
      if (k >= static_cast<size_t>(new_props)) {
        if (!fields[i].empty()) ++dropped;
        continue;
      }
      float v = cell_value(lines, fields[i]);
      if (v != kMissing) {
        // A value at or below 0 has no logarithm: the cell is missing.
        if (take_log == 2)
          v = v > 0 ? std::log(v) / ln2 : kMissing;
        else if (take_log == 10)
          v = v * log10_to_log2;
      }
      m_values[old_prop_count + k][g] = v;
    }
  }
  if (rows == 0) FATAL(path << ": holds no data row after its header");
  if (matched == 0)
    FATAL(path << ": none of its " << rows << " data rows names a gene of the universe");
  // "NA" everywhere, or logarithms of values at or below 0 only, leave a table of nothing. The
  // new properties start missing.
  if (!any_present(m_values, old_prop_count, new_props, kMissing))
    FATAL(path << ": every value of its matched rows is missing");
  if (dropped)
    std::cerr << "table " << path << ": dropped " << dropped
              << " value fields beyond the header's properties" << std::endl;

  if (has(params, "normalize_cond")) prop_normalize(old_prop_count);
  if (has(params, "normalize_gene")) gene_normalize(old_prop_count);
  // "subtract_cond" switches the subtraction on; "substract_cond" names the reference property.
  if (has(params, "subtract_cond"))
    substract_cond(old_prop_count, prefix_int(params["substract_cond"].c_str()));
  std::cerr << "match count = " << matched << std::endl;
  return true;
}

// ---- "tab": a key table and a value table of (gene id, property id, value) triples

bool PropMatrix::read_tab(std::map<std::string, std::string>& params) {
  auto file_it = params.find("file");
  if (file_it == params.end()) {
    std::cerr << "missing options: file, giving up on these props" << std::endl;
    return false;
  }
  const std::string key_path = file_it->second + "/expk.txt";
  const std::string val_path = file_it->second + "/expr.txt";
  std::ifstream key_in;
  if (!open_table_file(key_in, key_path)) {
    std::cerr << "cannot open expk " << key_path << std::endl;
    return false;
  }
  std::ifstream val_in;
  if (!open_table_file(val_in, val_path)) {
    std::cerr << "cannot open expr " << val_path << std::endl;
    return false;
  }
  float default_value = 0.0f;
  auto dv = params.find("default_val");
  if (dv != params.end()) {
    // "NA" and "nan" make every cell the table does not give missing (never 0.0 or NaN); any
    // other text must be a whole finite number, blanks around it allowed.
    const std::string& t = dv->second;
    const size_t b = t.find_first_not_of(" \t");
    const std::string word =
        b == std::string::npos ? std::string() : t.substr(b, t.find_last_not_of(" \t") + 1 - b);
    double v = 0;
    if (same_word(word, "na") || same_word(word, "nan"))
      default_value = kMissing;
    else if (parse_double(word, v) && std::isfinite(static_cast<float>(v)))
      default_value = static_cast<float>(v);
    else
      FATAL("\"" << t << "\" is not a default value (default_val of the \"tab\" table "
                 << file_it->second << ")");
  }

  // Key records: id, name, label, series, parameter, array type, the rest of the line skipped. The
  // id k of this table becomes property P0 + k, after the properties already held; it asks for
  // k + 1 new properties of n values and a name and array type each (about 9 floats' worth), so it
  // is bounded by kMaxTabCells / (n + 9).
  const int p0 = prop_count();
  const int n = gene_count();
  const int max_id = static_cast<int>(kMaxTabCells / (n + 9)) - 1;
  int count = 0;  // this table's property count: its largest id plus one
  TableReader keys(key_in, key_path);
  while (keys.more()) {
    const int id = keys.int_field("a property id", 0, max_id);
    const std::string name = keys.word("a property name");
    keys.word("a label");
    keys.int_field("a series");
    keys.float_field("a parameter");
    const int array_type = keys.int_field("an array type");
    keys.rest_of_line();
    if (id >= count) {
      count = id + 1;
      keys.alloc("the property table", [&] {
        m_prop_names.resize(p0 + count);
        m_array_types.resize(p0 + count, 0);
      });
    }
    m_prop_names[p0 + id] = name;
    m_array_types[p0 + id] = array_type;
  }
  if (count == 0) FATAL(key_path << ": holds no property record");
  m_prop_names.resize(p0 + count);
  std::cerr << "max_pid is " << prop_count() << std::endl;
  std::cerr << "reading meas table to create the map" << std::endl;
  keys.alloc("the property values", [&] { extend_tables(default_value, 1, 0); });

  // Value records: gene id, property id, value; "NA" and "nan" are missing values. A record that
  // is cut short or not numeric is fatal: stopping there would leave a matrix that is not the file.
  TableReader vals(val_in, val_path);
  long records = 0;
  while (vals.more()) {
    ++records;
    const int g = vals.int_field("a gene id");
    if (g < 0 || g >= n)
      FATAL_AT("PropMatrix", 255, "Bad var num " << g << " (" << vals.where() << ")");
    const int p = vals.int_field("a property id");
    if (p < 0 || p >= count)
      FATAL_AT("PropMatrix", 256, "Bad exp num " << p << " (" << vals.where() << ")");
    const std::string value = vals.word("a value");
    m_values[p0 + p][g] = same_word(value, "na") || same_word(value, "nan")
                              ? kMissing
                              : vals.to_float(value, "a property value");
  }
  // A table without records would leave every cell at the default value.
  if (records == 0) FATAL(val_path << ": holds no value record");
  // With the default missing, records of "NA" only leave a table of nothing.
  if (!any_present(m_values, p0, count, kMissing))
    FATAL(val_path << ": every value of its records is missing");
  std::cerr << "out of here" << std::endl;
  return true;
}

// ---- "gxp": the raw-data block of a marked-up export

bool PropMatrix::read_gxp(std::map<std::string, std::string>& params) {
  auto file_it = params.find("file");
  if (file_it == params.end()) {
    std::cerr << "missing options: file, giving up on these props" << std::endl;
    return false;
  }
  const std::string path = file_it->second;
  std::ifstream in;
  if (!open_table_file(in, path)) {
    std::cerr << "cannot open table " << path << std::endl;
    return false;
  }
  std::cerr << "will read " << path << std::endl;
  const int32_t parametric = has(params, "nonparam") ? 0 : 1;

  TableReader lines(in, path);
  bool in_block = false, any_line = false;
  while (!in_block && lines.next()) {
    any_line = true;
    in_block = lines.line().find("<QVZRawData>") != std::string::npos;
  }
  if (!any_line) FATAL(path << ": the file is empty");
  if (!in_block) FATAL(path << ": holds no \"<QVZRawData>\" block");

  // Header row: three leading columns, then one property per column, empty names included.
  // Empty lines before it hold nothing.
  const int p0 = prop_count();
  if (lines.next()) {
    const std::vector<std::string> header = lines.tab_fields();
    if (header.size() <= 3 && header[0].find("</QVZRawData>") == std::string::npos)
      FATAL(path << ": its \"<QVZRawData>\" header names no property column");
    for (size_t i = 3; i < header.size(); ++i) m_prop_names.push_back(header[i]);
  }
  const size_t new_props = static_cast<size_t>(prop_count() - p0);
  std::cerr << "max pid " << prop_count() << std::endl;
  extend_tables(0.0f, parametric, -1);

  int matched = 0, unmatched = 0;
  long dropped = 0;
  // Per gene, how many leading properties its rows gave: the cells beyond stay 0.0 unread.
  std::vector<size_t> given(static_cast<size_t>(gene_count()), 0);
  while (lines.next()) {
    const std::vector<std::string> fields = lines.tab_fields();
    if (fields[0].find("</QVZRawData>") != std::string::npos) break;
    const int g = gene_of(fields[0], false);
    if (g < 0) {
      std::cerr << "cannot match props for var " << fields[0] << std::endl;
      ++unmatched;
      continue;
    }
    ++matched;
    for (size_t i = 3; i < fields.size(); ++i) {
      if (i - 3 >= new_props) {
        if (!fields[i].empty()) ++dropped;
        continue;
      }
      m_values[p0 + (i - 3)][g] = field_value(lines, fields[i], i);
      given[g] = std::max(given[g], i - 2);
    }
  }
  if (matched + unmatched == 0)
    FATAL(path << ": its \"<QVZRawData>\" block holds no data row after its header");
  if (matched == 0)
    FATAL(path << ": none of its " << unmatched << " data rows names a gene of the universe");
  // Cells the rows do not give stay 0.0; a block of "NA" only holds no value at all. The given
  // cells are counted as they stand, since a later row of the same gene overwrites a value.
  bool present = false;
  for (size_t g = 0; g < given.size() && !present; ++g)
    for (size_t k = 0; k < given[g] && !present; ++k) present = m_values[p0 + k][g] != kMissing;
  if (!present) FATAL(path << ": every value of its matched rows is missing");
  if (dropped)
    std::cerr << "table " << path << ": dropped " << dropped
              << " value fields beyond the header's properties" << std::endl;
  std::cerr << "done read, match " << matched << " nomatch " << unmatched << std::endl;
  return true;
}
