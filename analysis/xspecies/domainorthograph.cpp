// Domain ortholog graph of one species pair: edge printing and insertion, the multi-pair edge
// table and the hit-file reader.
#include "analysis/xspecies/domainorthograph.h"

#include <iostream>
#include <string>

#include "analysis/xspecies/phyloinfo.h"
#include "base/error.h"
#include "base/tablereader.h"
#include "model/phylogeny.h"
#include "model/varuniverse.h"

void DorthoEdge::print(std::ostream& out) const {
  out << gid1 << " (" << start1 << "," << end1 << ") -> " << gid2 << " (" << start2 << ","
      << end2 << ")"
      << " +" << (double)weight;
}

DomainOrthoGraph::DomainOrthoGraph(SpeciesPhylogeny* phylo_) : phylo(phylo_) {}

void DomainOrthoGraph::insert_edge(unsigned short gid1, unsigned short start1, unsigned short end1,
                                   unsigned short gid2, unsigned short start2, unsigned short end2,
                                   float weight) {
  // No bounds check here: both readers test gid1 against edges.size() before calling, and any
  // other caller must size edges to the first species' gene count first.
  edges[gid1].push_back(DorthoEdge{gid1, start1, end1, gid2, start2, end2, weight});
}

namespace {
// Gene ids and domain positions are 16-bit fields.
unsigned short u16_field(TableReader& r, const char* what) {
  // The 0..65535 range makes a negative or too-large value fatal, naming the field, before the
  // narrowing cast, so the cast never wraps; "65536" and "-1" both fail.
  return (unsigned short)r.int_field(what, 0, 65535);
}

// Fatal unless gid names a gene of species sp.
void check_gene(const TableReader& r, const SpeciesPhylogeny& phylo, int sp, int gid,
                const char* what) {
  // Only the upper bound is tested, since u16_field has already rejected negative ids.
  const int n = species_gene_count(phylo, sp);
  if (gid >= n)
    r.fail(std::string(what) + " " + std::to_string(gid) + " not below the gene count " +
           std::to_string(n) + " of species " + std::to_string(sp));
}

// Alias first, then synonym, then primary name; -1 when none knows the name.
int resolve(const VarUniverse& u, const std::string& name) {
  // The alias lookup comes first, so an alias equal to another gene's primary name wins over that
  // name.
  int id = u.id_of_alias(name);
  if (id == -1) id = u.id_of_synonym(name);
  if (id == -1) id = u.id_of_name(name);
  return id;
}
}  // namespace

void DomainOrthoGraph::read_table(std::istream& in, const std::string& source) {
  TableReader r(in, source);
  const int S = phylo_species_count(*phylo);
  // Every field of a row is parsed and both gene ids are checked before the pair test, so a
  // malformed row of any pair is fatal, not just a row of this graph's pair.
  while (r.more()) {
    const int sp1 = r.int_field("a first species", 0, S - 1);
    const int sp2 = r.int_field("a second species", 0, S - 1);
    const unsigned short g1 = u16_field(r, "a first gene id");
    const unsigned short s1 = u16_field(r, "a first start");
    const unsigned short e1 = u16_field(r, "a first end");
    const unsigned short g2 = u16_field(r, "a second gene id");
    const unsigned short s2 = u16_field(r, "a second start");
    const unsigned short e2 = u16_field(r, "a second end");
    const float w = r.float_field("a weight");
    check_gene(r, *phylo, sp1, g1, "first gene id");
    check_gene(r, *phylo, sp2, g2, "second gene id");
    if (sp1 == spid1 && sp2 == spid2) {
      // edges may be shorter than the gene count if the owner sized it otherwise; this keeps
      // insert_edge inside the vector.
      if (g1 >= edges.size())
        r.fail("first gene id " + std::to_string(g1) + " outside the graph's " +
               std::to_string(edges.size()) + " edge lists");
      insert_edge(g1, s1, e1, g2, s2, e2, w);
    }
  }
}

void DomainOrthoGraph::read_blast(std::istream& in, float thresh, const std::string& source) {
  const VarUniverse* u1 = phylo->get_specie_univ(spid1);
  const VarUniverse* u2 = phylo->get_specie_univ(spid2);
  std::cerr << "from spid " << spid1 << " to spid " << spid2 << std::endl;
  TableReader r(in, source);
  int count = 0;
  while (r.more()) {
    const std::string query = r.word("a query name");
    const std::string subject = r.word("a subject name");
    const float identity = r.float_field("an identity");
    // These three columns are not used, but they are still parsed and range-checked so that the
    // reader stays aligned on the row.
    u16_field(r, "an alignment length");
    u16_field(r, "a mismatch count");
    u16_field(r, "a gap opening count");
    const unsigned short qs = u16_field(r, "a query start");
    const unsigned short qe = u16_field(r, "a query end");
    const unsigned short ss = u16_field(r, "a subject start");
    const unsigned short se = u16_field(r, "a subject end");
    const double evalue = r.double_field("an expectation value", TableReader::Domain::nonneg);
    // The comparison is strict, so a value equal to the threshold is dropped. The float threshold
    // is widened to double, so 0.1f (slightly above 0.1) admits an expectation value of 0.1.
    if (evalue < (double)thresh) {
      const int id1 = resolve(*u1, query);
      const int id2 = resolve(*u2, subject);
      // Only a gene's hit on itself is dropped: gene k of one species and gene k of another are
      // different genes.
      const bool self_hit = spid1 == spid2 && id1 == id2;
      if (id1 != -1 && id2 != -1 && !self_hit) {
        // Ids above 65535 are fatal here, before the narrowing casts below.
        if (id1 >= (int)edges.size() || id1 > 65535 || id2 > 65535)
          r.fail("gene " + query + " or " + subject + " outside the graph's edge lists");
        insert_edge((unsigned short)id1, qs, qe, (unsigned short)id2, ss, se, identity);
        ++count;
      }
    }
    // count only grows on a kept edge, so while it stands at 1 every later row reprints "\r1";
    // after that a count is printed at 1001, 2001 and so on.
    if (count % 1000 == 1) std::cerr << "\r" << count;
  }
  // The leading endl ends the progress line; with no edge at all it leaves an empty line.
  std::cerr << std::endl << "got " << count << " interactions" << std::endl;
}

void DomainOrthoGraph::randomize(int) {}
