// hitscan's command-line flag parser and the readers of its four input files.
//
//   getFlags           flag table parser of the driver
//   GeneLocationInfo   hit window and region lists deciding which binding-site hits count
//   readPwmSet         PWM list: one factor name per line
//   readBgSet          background list: one promoter name per line
//   readFingerprints   fingerprints file: factors, then per promoter its gene structure and
//                      one "hits/effective-length" token per factor
//   readTargetSets     target sets: per line a promoter name and an optional set id
//
// Each reader prints its own "ERROR: " line on the error stream and returns false; the driver
// adds its summary line and ends the run. Lines are read whole, of any length, and counted from 1
// in the messages; a malformed record is an error, never the end of a table. A line holding a NUL
// byte (a file saved as UTF-16, or not text) is refused as such before anything else of it is read.
#pragma once

#include "hitscan/tables.h"

// ---- Command-line flags -------------------------------------------------------------------------

// One entry of the flag table. A null name ends the table. `format` is null for a switch, "%S"
// for a text copied whole, or a conversion "%s" (first word), "%d" or "%lf". Text destinations
// are char arrays of destSize bytes; a value that does not fit is refused.
struct FlagEntry {
  const char* name;
  const char* format;
  void* dest;
  int destSize;
  const char* defaultText;
  bool* setFlag;
};

// Parses args[0 .. count-1] against the table; the last occurrence of a flag wins and a value is
// not consumed (a value equal to a flag's name also counts as that flag). An argument that is
// neither a flag of the table nor the value after one, and a value that does not parse whole as
// its format, are refused with an "ERROR: " line naming them.
bool getFlags(int count, char** args, const FlagEntry* table);

// ---- Name lists ---------------------------------------------------------------------------------

struct PwmSet {
  StringHash hash;
  std::vector<std::string> names;  // each name once, in the order of the file
  int capacity = 2000;
};

struct BgSet {
  StringHash hash;
  int capacity = 40000;
};

bool readPwmSet(const char* path, PwmSet* set);
bool readBgSet(const char* path, BgSet* set);

// ---- Hit filter ---------------------------------------------------------------------------------

enum eRegion { REGION_ALL = 0, REGION_UPSTREAM, REGION_EXON1, REGION_INTRON1, REGION_EXON2,
               REGION_INTRON2, REGION_CDS, REGION_COUNT };

constexpr int kMaxRegions = 7;
// Each region gives at most two intervals ("cds": one per coding exon).
constexpr int kMaxIntervals = 2 * kMaxRegions;

// The structure fields of one promoter record of the fingerprints file, in its own coordinates.
struct GeneStructure {
  int upstreamStart, upstreamEnd, exon1Start, exon1End, intron1Start, intron1End;
  int exon2Start, exon2End, intron2Start, intron2End, cdsStart, cdsEnd;
};

struct Interval {
  long long from, to;  // both ends inclusive; empty when from > to
};

class GeneLocationInfo {
 public:
  // Stores the window and parses the comma-separated region list ("+name" to use, "-name" to
  // ignore); cuts `regions` into tokens in place. A null list leaves no regions.
  bool set(int from, int to, char* regions);

  int getFrom() const { return m_from; }
  int getTo() const { return m_to; }
  int getNUse() const { return m_nUse; }
  int getNIgnore() const { return m_nIgnore; }
  const int* getUse() const { return m_use; }
  const int* getIgnore() const { return m_ignore; }

  // The intervals that `codes` give for one record; returns their number (at most kMaxIntervals).
  static int buildIntervals(const GeneStructure& g, const int* codes, int n, Interval* out);

 private:
  int m_from = -999999;
  int m_to = 999999;
  int m_nUse = 0;
  int m_use[kMaxRegions] = {};
  int m_nIgnore = 0;
  int m_ignore[kMaxRegions] = {};
};

// ---- Fingerprints and target sets ---------------------------------------------------------------

enum eGeneIdType { GENE_ID_ENSID = 0, GENE_ID_LLID = 1, GENE_ID_ORGDBSYM = 2,
                   GENE_ID_EXTERNAL = 3 };

// Longest word of a promoter record or factor line (and name of a list line), and longest value
// token.
constexpr int kMaxWord = 199;
constexpr int kMaxToken = 100000;
// Most hit positions a cell keeps.
constexpr int kMaxHitsLocations = 50;

// A name of the PWM set that no factor of the file has is named in a "WARNING: " line at the end
// (when some factor is left).
bool readFingerprints(const char* path, const PwmSet* pwms, const BgSet* bg, eGeneIdType idType,
                      NamedIdsSet* tfIds, NamedIdsSet* promIds, Fingerprints* fps,
                      GeneLocationInfo& loc, int maxHits);

// A target set none of whose promoters is in promIds is named in a "WARNING: " line at the end
// (when some set is left), before the total of promoters not found.
bool readTargetSets(const char* path, const NamedIdsSet* promIds, TargetSets* sets);
