#!/usr/bin/env bash
# Builds the genome-scale kudu case of bench/kudu_bench.cpp from the human gene annotation
# database of the Debian package r-bioc-org.hs.eg.db (its SQLite file; R itself is not needed).
#
#   bench/make_kudu_genome.sh [out-dir]     (default out-dir: /tmp/kudu_genome)
#
# The case (about 40 MB, not kept in the repository):
# - universe and chip: every gene with at least one gene-ontology annotation (about 20,700),
#   numbered densely in increasing NCBI Gene id; names are the NCBI Gene ids, aliases the symbols;
# - classes: every gene-ontology term of the three ontologies that holds one of them (about 23,000),
#   each gene annotated to all ancestor terms (the go_*_all tables; about 2.1 million pairs);
#   the description is the term id with its ontology, the type its ontology;
# - target sets: the chip genes of each cytogenetic region (a band without its sub-band, such as
#   1p36 or 19q13) that holds 10 to 1,500 of them (about 270 sets); the grouping knows nothing of
#   the annotations. The run's options are those of a genome-wide study: classes of 5 to 500 chip
#   genes, at least 3 set genes, MaxPvToRep 0.001, FilterRedPVThres 0.01, 1,000 bootstrap rounds.
#
# Uses the installed package's database when there is one, else downloads the package with
# apt-get (download only) and extracts it with dpkg-deb. Needs sqlite3. The output is
# deterministic for a given package version (3.16.0-1 in Debian 12 when this was written).
set -euo pipefail
out="${1:-/tmp/kudu_genome}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"

if ! command -v sqlite3 >/dev/null; then
  apt-get install -y -qq sqlite3
fi
db=/usr/lib/R/site-library/org.Hs.eg.db/extdata/org.Hs.eg.sqlite
if [ ! -f "$db" ]; then
  db="$out/src/org.Hs.eg.sqlite"
  if [ ! -f "$db" ]; then
    mkdir -p "$out/src"
    (cd "$out/src" && apt-get download r-bioc-org.hs.eg.db &&
       dpkg-deb -x r-bioc-org.hs.eg.db_*.deb pkg &&
       cp pkg/usr/lib/R/site-library/org.Hs.eg.db/extdata/org.Hs.eg.sqlite . &&
       rm -rf pkg r-bioc-org.hs.eg.db_*.deb)
  fi
fi

sqlite3 "$db" <<SQL
CREATE TEMP TABLE ann0 AS
  SELECT _id, go_id, 'BP' AS ont FROM go_bp_all UNION SELECT _id, go_id, 'MF' FROM go_mf_all
  UNION SELECT _id, go_id, 'CC' FROM go_cc_all;
CREATE TEMP TABLE uni AS
  SELECT g._id AS _id, CAST(g.gene_id AS INTEGER) AS entrez, i.symbol AS symbol
  FROM genes g JOIN gene_info i ON i._id = g._id
  WHERE g._id IN (SELECT _id FROM ann0) ORDER BY entrez;
CREATE TEMP TABLE u AS SELECT (rowid - 1) AS id, _id, entrez, symbol FROM uni;
CREATE TEMP TABLE cls0 AS SELECT go_id, min(ont) AS ont FROM ann0 GROUP BY go_id ORDER BY go_id;
CREATE TEMP TABLE cls AS SELECT (rowid - 1) AS id, go_id, ont FROM cls0;
CREATE TEMP TABLE ann AS
  SELECT DISTINCT cls.id AS cls, u.id AS gene FROM ann0 a JOIN u ON u._id = a._id
  JOIN cls ON cls.go_id = a.go_id;
CREATE TEMP TABLE loc AS
  SELECT DISTINCT u.id AS gene, u.symbol AS symbol,
    CASE WHEN instr(c.cytogenetic_location, '.') > 0
      THEN substr(c.cytogenetic_location, 1, instr(c.cytogenetic_location, '.') - 1)
      ELSE c.cytogenetic_location END AS region
  FROM cytogenetic_locations c JOIN u ON u._id = c._id;
CREATE TEMP TABLE region0 AS
  SELECT region, count(*) AS n FROM loc GROUP BY region HAVING n BETWEEN 10 AND 1500
  ORDER BY region;
CREATE TEMP TABLE region AS SELECT (rowid - 1) AS id, region, n FROM region0;
CREATE TEMP TABLE pathway0 AS
  SELECT k.path_id AS path_id, count(*) AS n FROM kegg k JOIN u ON u._id = k._id
  GROUP BY k.path_id HAVING n BETWEEN 10 AND 1500 ORDER BY k.path_id;
CREATE TEMP TABLE pathway AS SELECT (rowid - 1) AS id, path_id, n FROM pathway0;

.mode tabs
.headers off
.output $out/genes.tab
SELECT id, entrez, symbol FROM u ORDER BY id;
.output $out/chip.txt
SELECT entrez FROM u ORDER BY id;
.output $out/classes.key
SELECT cls.id, cls.go_id, cls.go_id || ' (' || cls.ont || ')', count(*) FROM cls
  JOIN ann ON ann.cls = cls.id GROUP BY cls.id ORDER BY cls.id;
.output $out/classes.dat
SELECT cls || ' ' || gene FROM ann ORDER BY cls, gene;
.output $out/types.tab
SELECT go_id || ' ' || ont FROM cls ORDER BY id;
.output $out/sets.txt
SELECT loc.symbol || ' ' || region.id FROM loc JOIN region ON region.region = loc.region
  ORDER BY region.id, loc.gene;
.output $out/set_regions.tab
SELECT id, region, n FROM region ORDER BY id;
.output $out/pathways.txt
SELECT u.symbol || ' ' || pathway.id FROM kegg k JOIN u ON u._id = k._id
  JOIN pathway ON pathway.path_id = k.path_id ORDER BY pathway.id, u.id;
.output $out/set_pathways.tab
SELECT id, path_id, n FROM pathway ORDER BY id;
.output stdout
SQL

cat >"$out/kudu.opts" <<OPTS
# Genome-scale kudu case made by bench/make_kudu_genome.sh.
[Random]
Seed = 1
[Kudu]
BootstrapNum = 1000
MinClsSize = 5
MaxClsSize = 500
MinClsInter = 3
MaxPvToRep = 0.001
FilterRedPVThres = 0.01
ReportGeneList = 1
[Tables]
varob = $out/genes.tab
ChipOrfs = $out/chip.txt
GoTypeTab = $out/types.tab
goclskey = $out/classes.key
clsassoc = $out/classes.dat
SetsOrfs = $out/sets.txt
AnnotReport = $out/report.txt
OPTS
wc -l "$out"/genes.tab "$out"/classes.key "$out"/classes.dat "$out"/sets.txt "$out"/set_regions.tab
