// The annotation class table: gene classes such as gene-ontology terms, with their member genes.
//
// For every class id the table holds its members as a bit vector over gene ids, its key and its
// description, a map from key to class id, and for every gene the list of its classes. It is read
// from a class key table and a class membership table. The kudu program reads one over the chip
// genes and scores its member vectors; the property-biclustering graphs, the expression-sequence
// database and the cross-species functional databases read class tables the same way and use the
// fields directly.
//
// Class key table, one record per line, four TAB-separated fields: class id (decimal integer from
// 0 to 10,000,000), key, description (may hold blanks), an integer that is read and not used.
// Class membership table: one pair of decimal integers a line, class id then gene id, separated
// by blanks or TABs.
//
// The member vectors are the table's reference; every count of the enrichment tests is |S∩M| of
// them. The per-gene class lists are the same memberships seen from the genes, and
// sync_gene_classes makes them agree with the member vectors before the counts are taken from them.
#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "stdalg/ds/bitvec.h"

// A plain value: default-constructed empty, copied and assigned member by member.
class VarClasses {
 public:
  // Opens and reads both files. A file that cannot be opened is reported on standard error
  // ("Cannot open annok file " / "Cannot open annod file ") and gives false, leaving the table as
  // it was; callers may go on without classes.
  bool read(const std::string& key_file, const std::string& data_file, int n,
            const ds_bitvec* chip, const std::function<void(int)>& before_members = {});

  // Reads the key table, then the membership table. n is the number of gene ids; when chip is
  // given, membership records of genes whose chip bit is clear are skipped. A record that does not
  // parse and an id out of range are fatal, naming the table (key_name,
  // data_name: file names) and the 1-based line. before_members, when given, is called with the
  // number of classes once the key table is read and before their member vectors of n bits are
  // made: a caller that bounds the table's memory refuses there.
  void read(std::istream& key, std::istream& data, int n, const ds_bitvec* chip,
            const std::string& key_name = "class key table",
            const std::string& data_name = "class membership table",
            const std::function<void(int)>& before_members = {});

  // The bytes of the member vectors of n_classes classes over n gene ids.
  static double member_bytes(int n_classes, int n);

  std::vector<ds_bitvec> m_members;           // per class: bit g set when gene g is a member
  std::vector<std::string> m_descriptions;    // per class: third field of the key table
  std::vector<std::string> m_keys;            // per class: second field of the key table
  std::map<std::string, int> m_key_to_id;     // class key -> class id (a later record wins)
  std::vector<std::vector<int>> m_gene_classes;  // per gene: its class ids, in membership-table order

  // Makes m_gene_classes list every member of every class under its gene and nothing else (a
  // class listed twice for a gene is one membership): when the lists are missing, too short or do
  // not match the member vectors, as when a caller filled m_members directly, they are rebuilt
  // from the member vectors, classes in increasing id under each gene. A full check runs only
  // when the shape of the table changed since the last one (number of classes or genes, total of
  // the class sizes or of the list entries, or the table's storage); a table that was checked
  // stays trusted otherwise.
  void sync_gene_classes();

 private:
  // What the last check saw; a copy or an edit that changes any of it is checked again.
  struct Shape {
    const void* members = nullptr;
    const void* lists = nullptr;
    std::size_t n_classes = 0;
    std::size_t n_lists = 0;
    long long member_total = -1;
    long long entry_total = -1;
    bool operator==(const Shape&) const = default;
  };
  Shape shape() const;
  bool lists_match_members() const;
  Shape m_checked;
};
