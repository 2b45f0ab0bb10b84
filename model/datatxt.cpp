// Tabular expression tables and property key tables of real-valued data sets.
//
// read_txt appends the experiments of one TAB-separated table (a header of labels and experiment
// names, then one row per gene; or the count layout, whose line 1 gives the number of
// experiments) to the data set, converts and optionally transforms its values, recomputes the
// array types and runs the requested normalisations over the new experiments. A table that
// cannot be opened, an empty one, one without data rows, one whose rows name no gene of the
// universe and one whose every value is missing are fatal, naming the file. read_prop_key reads
// a table of property records (id, format word, TAB-separated name/value parameters; a table
// without a record is fatal) and hands each record to read_key, which loads a "txt" table
// through read_txt or a "tab" directory ("expk.txt" and "expr.txt") through the two-table
// reader; a "tab" directory whose key table holds no record or whose every value is missing is
// fatal, naming the table. Used by the expression-sequence database and the cross-species
// functional databases.
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/numparse.h"
#include "base/tablereader.h"
#include "model/dataset.h"
#include "model/varuniverse.h"

namespace {

// Experiments one table may add; beyond that a count-layout header is surely corrupt.
constexpr long kMaxTableExps = 10000000;
// Cells of the value table: 2^28 floats are 1 GB.
constexpr double kMaxCells = 268435456.0;
// Leading label columns a table may declare.
constexpr int kMaxColumn = 1000000;

bool has_key(const std::map<std::string, std::string>& params, const char* key) {
  return params.count(key) != 0;
}

// Integer parameter, converted as strtol does in base 10 (text without digits gives 0).
int int_param(const std::map<std::string, std::string>& params, const char* key, int dflt) {
  auto it = params.find(key);
  if (it == params.end()) return dflt;
  long v = std::strtol(it->second.c_str(), nullptr, 10);
  if (v > INT_MAX || v < INT_MIN)
    FATAL("table parameter " << key << " = " << it->second << " is out of range");
  return static_cast<int>(v);
}

// Splits text[from, to) at every TAB (and, with blanks, at every blank).
std::vector<std::string> split_fields(const std::string& text, size_t from, size_t to,
                                      bool blanks) {
  std::vector<std::string> fields(1);
  for (size_t i = from; i < to; ++i) {
    const char c = text[i];
    if (c == '\t' || (blanks && c == ' '))
      fields.emplace_back();
    else
      fields.back().push_back(c);
  }
  return fields;
}

// A variable id written as a plain decimal number (digits only); -1 otherwise.
int plain_decimal(const std::string& key) {
  if (key.empty() || key.size() > 9) return -1;
  int v = 0;
  for (char c : key) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

// One value field: empty, not a number or beyond the float range gives the missing marker;
// is_affy clamps to [20, 16000]; take_log 1 takes the base-2 logarithm (values at or below 0
// have none and become missing), take_log 10 re-expresses a base-10 logarithm in base 2. A field
// that begins with a number but holds more ("12abc", "1.5.2") is fatal: it is no measurement,
// and reading its prefix would invent one.
float convert_value(const TableReader& table, const std::string& field, size_t column,
                    int take_log, int is_affy) {
  if (field.empty()) return kMissingVal;
  const char* begin = field.c_str();
  char* end = nullptr;
  float v = std::strtof(begin, &end);
  const bool converted = end != begin;
  // Blanks around a number belong to the cell's layout, not to the number.
  while (converted && *end == ' ') ++end;
  if (converted && *end != '\0')
    table.fail("column " + std::to_string(column + 1) + ": \"" + field + "\" is not a number");
  if (std::isnan(v)) v = kMissingVal;
  if (is_affy) {
    if (v < 20.0f)
      v = 20.0f;
    else if (v > 16000.0f)
      v = 16000.0f;
  }
  if (v == 0.0f && !converted) return kMissingVal;
  if (v <= -FLT_MAX || v >= FLT_MAX) return kMissingVal;
  double r = v;
  if (take_log == 10) {
    r = v / (std::log(2.0) / std::log(10.0));
  } else if (take_log == 1) {
    if (!(v > 0.0f)) return kMissingVal;
    r = std::log(v) / std::log(2.0);
  }
  const float out = static_cast<float>(r);
  return std::isfinite(out) ? out : kMissingVal;
}

}  // namespace

// ---- tabular reader

void StateDataSetReal::read_txt(std::map<std::string, std::string>& params, int property_id,
                                const std::string& where) {
  auto file_it = params.find("file");
  if (file_it == params.end()) {
    std::cerr << "missing options: file, giving up on these props" << std::endl;
    return;
  }
  const std::string at = where.empty() ? "" : " (" + where + ")";
  std::ifstream in;
  if (!open_table_file(in, file_it->second)) FATAL("cannot open table " << file_it->second << at);
  TableReader table(in, file_it->second);

  const int take_log = int_param(params, "take_log", 0);
  if (has_key(params, "take_log")) std::cerr << "take log is " << take_log << std::endl;
  const int key_col = int_param(params, "key_col", 0);
  const int first_data_col = int_param(params, "first_data_col", 1);
  const int is_affy = int_param(params, "is_affy", 0);
  const bool count_layout = int_param(params, "tazo_format", 0) != 0;
  if (key_col < 0 || first_data_col <= key_col || first_data_col > kMaxColumn)
    FATAL("table " << file_it->second << ": key_col " << key_col << " and first_data_col "
                   << first_data_col << " give no valid column layout (values right of the key)");

  // One series holds every experiment a table adds. Experiments that an earlier reader put into
  // other series join series 0, so that no experiment keeps the id of a removed series.
  if (m_series.empty()) m_series.emplace_back();
  if (m_series.size() > 1) {
    m_series.resize(1);
    for (size_t e = 0; e < m_exp_series.size(); ++e) {
      if (m_exp_series[e] == 0) continue;
      m_exp_series[e] = 0;
      m_series[0].exp_ids.push_back(static_cast<int>(e));
    }
  }
  std::vector<int>& series_ids = m_series[0].exp_ids;

  // The per-experiment tables describe exactly the experiments held.
  const int first = m_E;
  m_exp_names.resize(first);
  m_exp_series.resize(first, 0);
  m_exp_param.resize(first, 1.0f);
  m_exp_array.resize(first, -1);
  m_exp_prop_id.resize(first, -1);  // experiments of no property record
  auto add_experiment = [&](const std::string& name, int prop_id) {
    m_exp_names.push_back(name);
    m_exp_series.push_back(0);
    m_exp_param.push_back(1.0f);
    m_exp_array.push_back(-1);
    m_exp_prop_id.push_back(prop_id);
    series_ids.push_back(m_E);
    ++m_E;
  };

  bool numeric_keys = false;
  {
    // The header: the first line that holds anything.
    if (!table.next()) FATAL(file_it->second << ": the file is empty" << at);
    const std::string head = table.line();
    if (count_layout) {
      const std::vector<std::string> w = table.words();
      if (w.size() < 2) table.fail("the count layout needs two integers on its first line");
      table.to_long(w[0], "a row count", 0, LONG_MAX);
      const long n = table.to_long(w[1], "an experiment count", 0, kMaxTableExps);
      if (static_cast<double>(num_vars()) * (first + n) > kMaxCells)
        table.fail("a value table of " + std::to_string(num_vars()) + " variables by " +
                   std::to_string(first + n) + " experiments is too large");
      std::cerr << "tazo mode, num e is " << n << std::endl;
      const long total = first + n;
      for (long i = 0; i < n; ++i) {
        add_experiment("tazo_fmt", 0);
        std::cerr << "got ptop " << " E " << total << std::endl;
      }
    } else {
      std::vector<std::string> fields = split_fields(head, 0, head.size(), false);
      numeric_keys = fields[0] == "Var_id";
      // A header that ends within its labels names one experiment, with an empty name.
      if (static_cast<int>(fields.size()) <= first_data_col) fields.resize(first_data_col + 1);
      int last_named = first;
      for (size_t i = first_data_col; i < fields.size(); ++i) {
        const std::string& name = fields[i];
        if (!name.empty()) {
          last_named = m_E;
          if (i + 1 < fields.size())
            std::cerr << "got ptop " << name << " E " << m_E << std::endl;
          else
            std::cerr << "got ptop " << name << std::endl;
        }
        add_experiment(name, property_id);
      }
      if (last_named != m_E - 1) {
        std::cerr << "striping empty fields from " << m_E << " to " << last_named << std::endl;
        m_E = last_named + 1;
        m_exp_names.resize(m_E);
        m_exp_series.resize(m_E);
        m_exp_param.resize(m_E);
        m_exp_array.resize(m_E);
        m_exp_prop_id.resize(m_E);
        while (!series_ids.empty() && series_ids.back() >= m_E) series_ids.pop_back();
      }
    }
  }

  std::cerr << "max pid " << m_E << std::endl;
  const int nv = num_vars();
  if (static_cast<double>(nv) * m_E > kMaxCells)
    table.fail("a value table of " + std::to_string(nv) + " variables by " + std::to_string(m_E) +
               " experiments is too large");
  table.alloc("the value table", [&] { m_vals.resize(nv, m_E, kMissingVal); });

  int matched = 0;
  int row_no = 0;
  long dropped = 0;
  // Rows: lines of blanks and TABs only hold no row.
  while (table.next()) {
    const std::string& line = table.line();
    const std::vector<std::string> fields = split_fields(line, 0, line.size(), count_layout);
    const std::string key = key_col < static_cast<int>(fields.size()) ? fields[key_col] : "";
    int vid;
    if (count_layout) {
      vid = row_no;
    } else if (numeric_keys) {
      vid = plain_decimal(key);
    } else {
      vid = m_univ->id_of_alias(key);
      if (vid < 0) vid = m_univ->id_of_synonym(key);
      if (vid < 0) vid = m_univ->id_of_name(key);
      if (vid < 0) vid = m_univ->id_of_name("m" + key);
    }
    ++row_no;
    // A row whose id names no row of the value matrix is reported like an unmatched key.
    if (vid < 0 || vid >= nv) {
      std::cerr << "cannot match props for var " << key << std::endl;
      continue;
    }
    ++matched;
    float* row = m_vals[vid];
    for (size_t k = first_data_col; k < fields.size(); ++k) {
      const long e = first + static_cast<long>(k - first_data_col);
      if (e >= m_E) {  // no experiment for this field (trailing TABs are common)
        if (!fields[k].empty()) ++dropped;
        continue;
      }
      row[e] = convert_value(table, fields[k], k, take_log, is_affy);
    }
  }
  if (row_no == 0) FATAL(file_it->second << ": holds no data row after its header" << at);
  if (matched == 0)
    FATAL(file_it->second << ": none of its " << row_no << " data rows names a gene of the universe"
                          << at);
  // "NA" everywhere, or base-2 logarithms of values at or below 0 only, leave no measurement. The
  // new columns are counted as they stand, since a later row of the same gene overwrites a value.
  bool present = false;
  for (int v = 0; v < nv && !present; ++v)
    for (int e = first; e < m_E && !present; ++e) present = m_vals[v][e] != kMissingVal;
  if (!present)
    FATAL(file_it->second << ": every value of its matched rows is missing" << at);
  if (dropped)
    std::cerr << "ignored " << dropped << " value fields beyond the last experiment" << std::endl;

  auto one_type = params.find("one_array_type");
  calc_array_type(one_type != params.end() && one_type->second == "0" ? 0 : 1);
  auto norm_cond = params.find("normalize_cond");
  if (norm_cond != params.end()) cond_standartize(norm_cond->second == "just_mean", first);
  auto by_ref = params.find("norm_gene_by_ref");
  if (by_ref != params.end() && by_ref->second == "1") {
    const int ref = int_param(params, "reference_col", 0);
    if (ref < 0 || ref >= m_E - first)
      FATAL("table " << file_it->second << ": reference_col " << ref << " is not one of its "
                     << m_E - first << " experiments");
    gene_norm_by_ref(first + ref, first);
  }
  auto norm_gene = params.find("normalize_gene");
  if (norm_gene != params.end() && norm_gene->second == "1") gene_standartize(false, first);
  std::cerr << "match count = " << matched << std::endl;
}

// ---- property key tables

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool is_prop_key_format(const std::string& format) {
  return format == "txt" || format == "tab" || format == "geo";
}

PropKeyRecord parse_prop_key_record(const TableReader& table) {
  const std::string& line = table.line();
  PropKeyRecord r;
  size_t p = 0;
  while (p < line.size() && is_blank(line[p])) ++p;
  size_t e = p;
  while (e < line.size() && !is_blank(line[e])) ++e;
  r.id = table.to_int(std::string_view(line).substr(p, e - p), "a property id");
  p = e;
  while (p < line.size() && is_blank(line[p])) ++p;
  e = p;
  while (e < line.size() && !is_blank(line[e])) ++e;
  r.format = line.substr(p, e - p);
  // One separator character after the format word; a line that ends there has no parameters.
  if (r.format.empty() || e == line.size()) return r;
  r.has_params = true;
  std::string name, value;
  bool value_mode = false;
  auto store = [&] {
    r.params[name] = value;
    std::cerr << "nm " << name << " is " << value << "\n";
  };
  // Only TAB separates: blanks belong to names and values. The line end closes a pending pair;
  // a name alone is dropped.
  for (size_t i = e + 1; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\t') {
      if (value_mode) {
        store();
        name.clear();
        value.clear();
      }
      value_mode = !value_mode;
    } else {
      (value_mode ? value : name).push_back(c);
    }
  }
  if (value_mode) store();
  return r;
}

void StateDataSetReal::read_key(const std::string& format,
                                std::map<std::string, std::string>& params, int property_id,
                                const std::string& where) {
  if (format == "txt") {
    read_txt(params, property_id, where);
    return;
  }
  if (format != "tab") return;
  const std::string at = where.empty() ? "" : " (" + where + ")";
  const std::string& dir = params["file"];
  const std::string key_path = dir + "/expk.txt";
  std::ifstream key;
  if (!open_table_file(key, key_path)) FATAL("cannot open expk " << key_path << at);
  const std::string val_path = dir + "/expr.txt";
  std::ifstream values;
  if (!open_table_file(values, val_path)) FATAL("cannot open expr " << val_path << at);
  float default_value = 0.0f;
  auto dv = params.find("default_val");
  if (dv != params.end()) {
    // "NA" and "nan" make every cell the table does not give missing; other text that is not
    // wholly a number ("none", "1.5x") is fatal rather than read as 0.0 or 1.5.
    const std::string& t = dv->second;
    double v = 0;
    if (t == "NA" || t == "na" || t == "nan" || t == "NaN")
      default_value = kMissingVal;
    else if (parse_double(t, v) && std::isfinite(static_cast<float>(v)))
      default_value = static_cast<float>(v);
    else
      FATAL("\"" << t << "\" is not a default value" << at);
  }
  read(key, key_path, values, val_path, default_value);
  // The two tables replace the whole data set: one that holds no value is no data. A key table
  // without records gives no experiment; with the default missing, value records of "NA" only
  // give no measurement (a later record of a cell overwrites its value).
  if (m_E == 0) FATAL(key_path << ": holds no experiment record" << at);
  const int nv = num_vars();
  bool present = false;
  for (int v = 0; v < nv && !present; ++v)
    for (int e = 0; e < m_E && !present; ++e) present = m_vals[v][e] != kMissingVal;
  if (!present) FATAL(val_path << ": every value of its records is missing" << at);
  m_exp_prop_id.resize(m_E, property_id);
}

void StateDataSetReal::read_prop_key(const std::string& file_name) {
  std::ifstream in;
  if (!open_table_file(in, file_name))
    FATAL_AT("StateDataSetReal", 619, "cannot open propkey file " << file_name);
  TableReader table(in, file_name);
  bool any = false;
  while (table.next()) {
    any = true;
    PropKeyRecord r = parse_prop_key_record(table);
    if (!r.has_params)
      FATAL_AT("StateDataSetReal", 632,
               "no params at property key table line " << r.id << " (" << table.where() << ")");
    if (!is_prop_key_format(r.format))
      table.fail("\"" + r.format + "\" is not a format word (txt, tab or geo)");
    std::cerr << "will read, file is " << r.params["file"] << "\n";
    read_key(r.format, r.params, r.id, table.where());
  }
  if (!any) FATAL(file_name << ": holds no property key record");
}
