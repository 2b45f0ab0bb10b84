// Tabular expression tables and property key tables of real-valued data sets.
//
// read_txt appends the experiments of one TAB-separated table (a header of labels and experiment
// names, then one row per gene; or the count layout, whose line 1 gives the number of
// experiments) to the data set, converts and optionally transforms its values, recomputes the
// array types and runs the requested normalisations over the new experiments. read_prop_key reads
// a table of property records (id, format word, TAB-separated name/value parameters) and hands
// each record to read_key, which loads a "txt" table through read_txt or a "tab" directory
// ("expk.txt" and "expr.txt") through the two-table reader. Used by the expression-sequence
// database and the cross-species functional databases.
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "base/error.h"
#include "model/dataset.h"
#include "model/varuniverse.h"

namespace {

// Experiments one table may add; beyond that a count-layout header is surely corrupt.
constexpr long kMaxTableExps = 10000000;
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
// have none and become missing), take_log 10 re-expresses a base-10 logarithm in base 2.
float convert_value(const std::string& field, int take_log, int is_affy) {
  if (field.empty()) return kMissingVal;
  const char* begin = field.c_str();
  char* end = nullptr;
  float v = std::strtof(begin, &end);
  const bool converted = end != begin;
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

void StateDataSetReal::read_txt(std::map<std::string, std::string>& params, int property_id) {
  auto file_it = params.find("file");
  if (file_it == params.end()) {
    std::cerr << "missing options: file, giving up on these props" << std::endl;
    return;
  }
  std::ifstream in(file_it->second);
  if (!in) {
    std::cerr << "cannot open table " << file_it->second << std::endl;
    return;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();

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

  size_t pos = 0;  // start of the next line; the end of the text ends the last line
  auto next_line_end = [&text](size_t from) {
    size_t lf = text.find('\n', from);
    return lf == std::string::npos ? text.size() : lf;
  };

  bool numeric_keys = false;
  {
    const size_t end = next_line_end(0);
    if (count_layout) {
      std::istringstream head(text.substr(0, end));
      long rows = 0, n = 0;
      if (!(head >> rows >> n))
        FATAL("table " << file_it->second << ": count layout needs two integers on line 1");
      if (n < 0 || n > kMaxTableExps)
        FATAL("table " << file_it->second << ": bad experiment count " << n);
      std::cerr << "tazo mode, num e is " << n << std::endl;
      const long total = first + n;
      for (long i = 0; i < n; ++i) {
        add_experiment("tazo_fmt", 0);
        std::cerr << "got ptop " << " E " << total << std::endl;
      }
    } else {
      std::vector<std::string> fields = split_fields(text, 0, end, false);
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
    pos = end + 1;
  }

  std::cerr << "max pid " << m_E << std::endl;
  const int nv = num_vars();
  m_vals.resize(nv, m_E, kMissingVal);

  int matched = 0;
  int row_no = 0;
  long dropped = 0;
  while (pos < text.size()) {
    const size_t end = next_line_end(pos);
    if (end == pos) {  // an empty line holds no row
      pos = end + 1;
      continue;
    }
    const std::vector<std::string> fields = split_fields(text, pos, end, count_layout);
    pos = end + 1;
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
      row[e] = convert_value(fields[k], take_log, is_affy);
    }
  }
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

void StateDataSetReal::read_key(const std::string& format,
                                std::map<std::string, std::string>& params, int property_id) {
  if (format == "txt") {
    read_txt(params, property_id);
    return;
  }
  if (format != "tab") return;
  const std::string& dir = params["file"];
  const std::string key_path = dir + "/expk.txt";
  std::ifstream key(key_path);
  if (!key) {
    std::cerr << "cannot open expk " << key_path << "\n";
    return;
  }
  const std::string val_path = dir + "/expr.txt";
  std::ifstream values(val_path);
  if (!values) {
    std::cerr << "cannot open expr " << val_path << "\n";
    return;
  }
  float default_value = 0.0f;
  auto dv = params.find("default_val");
  if (dv != params.end())
    default_value = static_cast<float>(std::strtod(dv->second.c_str(), nullptr));
  read(key, values, default_value);
  m_exp_prop_id.resize(m_E, property_id);
}

void StateDataSetReal::read_prop_key(const std::string& file_name) {
  std::ifstream in(file_name);
  if (!in) FATAL_AT("StateDataSetReal", 619, "cannot open propkey file " << file_name);
  int id;
  std::string format;  // carries over to a record whose word the end of the file cuts off
  while (in >> id) {
    in >> format;
    char c;
    if (in.get(c) && c == '\n')
      FATAL_AT("StateDataSetReal", 632, "no params at property key table line " << id);
    std::map<std::string, std::string> params;
    std::string name, value;
    bool value_mode = false;
    auto store = [&]() {
      params[name] = value;
      std::cerr << "nm " << name << " is " << value << "\n";
    };
    bool line_end = false;
    while (!line_end && in.get(c)) {
      switch (c) {
        case '\r':
          break;
        case '\n':
          line_end = true;
          break;
        case '\t':
          if (value_mode) {
            store();
            name.clear();
            value.clear();
          }
          value_mode = !value_mode;
          break;
        default:
          (value_mode ? value : name).push_back(c);
      }
    }
    // The end of the line or of the file closes a pending pair; a name alone is dropped.
    if (value_mode) store();
    std::cerr << "will read, file is " << params["file"] << "\n";
    read_key(format, params, id);
  }
}
