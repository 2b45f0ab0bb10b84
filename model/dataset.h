// Expression and state data sets: one value per gene variable and experiment.
//
// StateDataSetBase is the interface through which the model library and the analyses read and
// write such values (experiment id first, variable id second, states passed as float);
// StateDataSetReal holds real-valued measurements (expression, location, phenotype) in one dense
// variables x experiments float matrix with -FLT_MAX as the missing value. Beside the values a
// data set records per experiment its name, series, parameter, array (chip type) and data source,
// per series its experiments in reading order, and optionally the array gene sets.
//
// The members are split over three sources:
//   dataset.cpp    construction, accessors, the two-table reader (experiment key + sparse values);
//   datamatrix.cpp the dense matrix reader, the standardisations and the array typing;
//   datatxt.cpp    the tabular expression reader and the property key tables.
// The expression-sequence database, the cross-species analyses and the similarity, clustering and
// ranking analyses are the users.
#pragma once

#include <cfloat>
#include <cmath>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "stdalg/ds/matrix.h"

class VarUniverse;
class ValSpaceBase;
class ArraysGeneSets;
class TableReader;

// The missing-value marker of every real-valued data set.
constexpr float kMissingVal = -FLT_MAX;

// True for a measured value: neither the missing marker nor a non-finite number.
inline bool is_present_val(float x) { return x != kMissingVal && std::isfinite(x); }

struct StateDataSeriesInfo {
  std::vector<int> exp_ids;  // experiments of the series, in the order their records were read
  std::string name;          // left empty by every reader
};

class StateDataSetBase {
 public:
  explicit StateDataSetBase(VarUniverse* univ);
  virtual ~StateDataSetBase();
  StateDataSetBase(const StateDataSetBase&) = delete;
  StateDataSetBase& operator=(const StateDataSetBase&) = delete;

  virtual float get_var_s_state(int eid, int vid) const = 0;
  virtual void set_var_s_state(int eid, int vid, float value) = 0;
  virtual float get_var_in_state(int eid, int vid) const = 0;
  virtual void set_var_in_state(int eid, int vid, float value) = 0;
  virtual float get_var_out_state(int eid, int vid) const = 0;
  virtual void set_var_out_state(int eid, int vid, float value) = 0;
  virtual bool is_dataset_io() const = 0;
  virtual bool is_perturbed(int eid, int vid) const = 0;
  virtual void read(std::istream& key, std::istream& values) = 0;

  // Number of variables of the universe (the row count of the value matrix).
  int num_vars() const;

  VarUniverse* m_univ;                    // not owned
  ValSpaceBase* m_val_space;              // the universe's value space; not owned
  std::vector<StateDataSeriesInfo> m_series;
  std::vector<int> m_exp_series;          // series id per experiment
  std::vector<float> m_exp_param;         // real-valued parameter per experiment
  int m_E = 0;                            // number of experiments
  ArraysGeneSets* m_arrays = nullptr;     // array gene sets, or null
  std::vector<int> m_exp_array;           // array id per experiment, -1 for none

 protected:
  // Array gene sets that this data set made itself (read_multi, calc_array_type); m_arrays points
  // to them. Sets that a user stores in m_arrays are not owned.
  std::unique_ptr<ArraysGeneSets> m_own_arrays;
  void own_arrays(std::unique_ptr<ArraysGeneSets> arrays);
};

// A boolean matrix with one row per experiment and one column per variable.
struct BoolMatrix {
  std::vector<unsigned char> cells;
  int cols = 0;
  int rows = 0;
};

class StateDataSetReal : public StateDataSetBase {
 public:
  explicit StateDataSetReal(VarUniverse* univ);
  ~StateDataSetReal() override;

  // The three getters are one operation, and so are the three setters: a real-valued data set has
  // one value per pair. No index is checked (inner loops of every analysis).
  float get_var_s_state(int eid, int vid) const override { return m_vals[vid][eid]; }
  void set_var_s_state(int eid, int vid, float value) override { m_vals[vid][eid] = value; }
  float get_var_in_state(int eid, int vid) const override { return m_vals[vid][eid]; }
  void set_var_in_state(int eid, int vid, float value) override { m_vals[vid][eid] = value; }
  float get_var_out_state(int eid, int vid) const override { return m_vals[vid][eid]; }
  void set_var_out_state(int eid, int vid, float value) override { m_vals[vid][eid] = value; }
  bool is_dataset_io() const override { return false; }
  // False for a cell outside the perturbation matrix (nothing fills it by default).
  bool is_perturbed(int eid, int vid) const override;
  // The two tables with 0.0 in every cell the value table does not give.
  void read(std::istream& key, std::istream& values) override;

  // ---- two-table format (dataset.cpp)
  // Experiment key table (one record a line: eid, name, label, series, parameter, array id; the
  // rest of the line skipped), then sparse value records (one a line: vid, eid, value; "NA" and
  // "nan" are missing); every other cell holds default_value. The sources name the tables in
  // messages (their file names); the forms without them use generic names.
  void read(std::istream& key, const std::string& key_source, std::istream& values,
            const std::string& values_source, float default_value);
  virtual void read(std::istream& key, std::istream& values, float default_value);
  // As read, after reading array gene sets from an array key and a membership table.
  void read_multi(std::istream& key, const std::string& key_source, std::istream& values,
                  const std::string& values_source, std::istream& array_key,
                  const std::string& array_key_source, std::istream& array_members,
                  const std::string& array_members_source, float default_value);
  void read_multi(std::istream& key, std::istream& values, std::istream& array_key,
                  std::istream& array_members, float default_value);

  // n experiments; cells in both the old and the new shape keep their values, new ones hold fill.
  void set_max_eid(int n, float fill);
  // Releases the values; the experiment description stays.
  void reset();
  // "eid<TAB>name" per experiment name.
  void dump_expk(std::ostream& out);

  // ---- dense matrix and standardisation (datamatrix.cpp)
  // One line per variable of the universe, in id order: a label, then num_exps blank-started
  // fields ("NA", "nan", an empty field and infinities are missing). Fewer or more data lines
  // than variables, and a matrix whose every cell is missing, are fatal. The second form goes on
  // reading a table whose head its caller read.
  void read_mat(std::istream& in, int num_exps, const std::string& source);
  void read_mat(TableReader& table, int num_exps);
  void cond_standartize(bool just_mean, int first_eid);
  void gene_standartize(bool take_log, int first_eid);
  void gene_norm_by_ref(int ref_eid, int first_eid);
  // Array ids from the presence patterns: one_type 0 gives one array per distinct pattern, any
  // other value one array (id 0) for all experiments.
  void calc_array_type(int one_type);

  // ---- tabular tables and property key tables (datatxt.cpp)
  // Appends the experiments of the "file" table. A table that cannot be opened, is empty, holds
  // no data row or whose rows name no gene of the universe is fatal; where, when given, names the
  // record that named the table ("<file> line <N>") in those messages.
  void read_txt(std::map<std::string, std::string>& params, int property_id,
                const std::string& where = "");
  // A "txt" record goes to read_txt, a "tab" record reads the directory's "expk.txt" and
  // "expr.txt" (either missing, a key table without records or values that are all missing is
  // fatal), any other word reads nothing. where, when given, names the key-table record
  // ("<file> line <N>") in messages.
  void read_key(const std::string& format, std::map<std::string, std::string>& params,
                int property_id, const std::string& where = "");
  void read_prop_key(const std::string& file_name);

  Matrix<float> m_vals;                 // variable x experiment; kMissingVal marks a missing cell
  BoolMatrix m_perturbed;               // experiment x variable
  std::vector<std::string> m_exp_names;
  std::vector<int> m_exp_prop_id;       // property-key record each experiment came from

 private:
  // The gene set of the array of experiment e, or null when every variable counts as measured
  // (no array gene sets, or array id -1). An array id that names no set is fatal.
  const std::vector<bool>* array_set_of(int e) const;
};

// One record of a property key table: an integer id, a format word, one separator character, then
// TAB-separated name and value fields ("nm <name> is <value>" goes to standard error per pair).
struct PropKeyRecord {
  int id = 0;
  std::string format;
  bool has_params = false;  // false when the line ends at the format word
  std::map<std::string, std::string> params;
};
// Parses the current line of a table reader; an id that is not wholly an integer is fatal.
PropKeyRecord parse_prop_key_record(const TableReader& table);
// The format words a property key table may hold: "txt", "tab" and "geo" (read as nothing).
bool is_prop_key_format(const std::string& format);
