#!/usr/bin/env bash
# Regenerates the kudu example data set in this folder from the human gene annotation and gene
# ontology databases of two Debian packages (r-bioc-org.hs.eg.db, r-bioc-go.db): their SQLite files
# are extracted from the downloaded packages, so R itself is not needed.
#
#   examples/kudu/make_example.sh [work-dir]     (default work-dir: /tmp/kudu_example_src)
#
# Needs apt-get (download only), dpkg-deb and sqlite3. The output is deterministic for a given
# package version (3.16.0-1 in Debian 12 when this was written).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="${1:-/tmp/kudu_example_src}"
mkdir -p "$work"
cd "$work"

if ! command -v sqlite3 >/dev/null; then
  apt-get install -y -qq sqlite3
fi
if [ ! -f org.Hs.eg.sqlite ] || [ ! -f GO.sqlite ]; then
  apt-get download r-bioc-org.hs.eg.db r-bioc-go.db
  for deb in r-bioc-org.hs.eg.db_*.deb r-bioc-go.db_*.deb; do dpkg-deb -x "$deb" pkg; done
  cp pkg/usr/lib/R/site-library/org.Hs.eg.db/extdata/org.Hs.eg.sqlite .
  cp pkg/usr/lib/R/site-library/GO.db/extdata/GO.sqlite .
fi

# Universe: the protein-coding genes, numbered densely in increasing Entrez Gene id.
# Chip: those with at least one gene-ontology annotation (any of the three ontologies, with the
# annotations propagated to every ancestor term).
# Classes: the gene-ontology terms that hold 10 to 200 chip genes.
# Target sets: the protein-coding genes of every cytogenetic band with at least 15 such genes.
sqlite3 org.Hs.eg.sqlite <<SQL
ATTACH DATABASE 'GO.sqlite' AS godb;
CREATE TEMP TABLE uni AS
  SELECT g._id AS _id, CAST(g.gene_id AS INTEGER) AS entrez, i.symbol AS symbol
  FROM genes g JOIN gene_info i ON i._id = g._id JOIN genetype t ON t._id = g._id
  WHERE t.gene_type = 'protein-coding' ORDER BY entrez;
CREATE TEMP TABLE u AS SELECT (rowid - 1) AS id, _id, entrez, symbol FROM uni;
CREATE TEMP TABLE ann AS
  SELECT DISTINCT u.id AS gene, a.go_id AS go_id FROM u JOIN (
    SELECT _id, go_id FROM go_bp_all UNION SELECT _id, go_id FROM go_mf_all
    UNION SELECT _id, go_id FROM go_cc_all) a ON a._id = u._id;
CREATE TEMP TABLE chip AS SELECT DISTINCT gene FROM ann;
CREATE TEMP TABLE cls0 AS
  SELECT a.go_id AS go_id, count(*) AS n, t.term AS term, t.ontology AS ontology
  FROM ann a JOIN godb.go_term t ON t.go_id = a.go_id
  GROUP BY a.go_id HAVING n BETWEEN 10 AND 200 ORDER BY a.go_id;
CREATE TEMP TABLE cls AS SELECT (rowid - 1) AS id, go_id, n, term, ontology FROM cls0;
CREATE TEMP TABLE band0 AS
  SELECT c.cytogenetic_location AS band, count(*) AS n
  FROM cytogenetic_locations c JOIN u ON u._id = c._id
  GROUP BY band HAVING n >= 15 ORDER BY band;
CREATE TEMP TABLE band AS SELECT (rowid - 1) AS id, band, n FROM band0;

.mode tabs
.headers off
.output $here/genes.tab
SELECT id, entrez, symbol FROM u ORDER BY id;
.output $here/chip.txt
SELECT u.entrez FROM chip JOIN u ON u.id = chip.gene ORDER BY u.id;
.output $here/classes.key
SELECT id, go_id, term, n FROM cls ORDER BY id;
.output $here/classes.dat
SELECT cls.id || ' ' || ann.gene FROM ann JOIN cls ON cls.go_id = ann.go_id ORDER BY cls.id, ann.gene;
.output $here/types.tab
SELECT go_id || ' ' || ontology FROM cls ORDER BY id;
.output $here/sets.txt
SELECT u.symbol || ' ' || band.id FROM cytogenetic_locations c JOIN u ON u._id = c._id
  JOIN band ON band.band = c.cytogenetic_location ORDER BY band.id, u.id;
.output $here/set_bands.tab
SELECT id, band, n FROM band ORDER BY id;
.output stdout
SQL

sqlite3 org.Hs.eg.sqlite "SELECT name || ' ' || value FROM metadata WHERE name IN
  ('GOSOURCEDATE', 'EGSOURCEDATE', 'GOEGSOURCEDATE')" > "$here/SOURCE_DATES.txt"
wc -l "$here"/*.tab "$here"/*.txt "$here"/classes.*
