// hitscan's run driver (see driver.h): parses and checks the flags, echoes the settings, seeds
// the generator with 34, reads the PWM list, background list, fingerprints and target sets, then
// scores every factor against every target set and reports. The outputs of the run are planned,
// checked and opened before any input is read (output_plan.h); this file writes the rows and
// messages.
#include "hitscan/driver.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hitscan/enrichment.h"
#include "hitscan/io_funcs.h"
#include "hitscan/output_plan.h"
#include "hitscan/streams.h"

namespace {
constexpr int kFileField = 200;  // file names: at most 199 characters
constexpr int kWordField = 100;  // gene-id word, region list, correction word, test list
constexpr int kMaxShownLocations = 50;

using hsout::commitResults;
using hsout::finishResults;
using hsout::inputsNamedIn;
using hsout::Input;
using hsout::RunOutputs;
using hsout::streamsReachNoInput;
}  // namespace

// Writes through hsOut(), the stream the settings echo also uses, so a run given -stdout sends its
// usage text to that file; each table line gets its own newline, and the empty last entry leaves a
// blank line.
void printUsage(const char* prog) {
  FILE* o = hsOut();
  fprintf(o, "Usage: %s [-<flag> [<value>]] ...\n", prog);
  static const char* const kLines[] = {
      " flags:",
      "   -pwmFile <filename>   : file with a set of PWMs to check (def: all PWMs in 'fpFile')",
      "   -bgFile <filename>    : file with BG set of promoters (def: all promoters in 'fpFile')",
      " * -tarFile <filename>   : file with target-set(s) of promoters",
      " * -fpFile <filename>    : file with fingerprints",
      "   -outFile <filename>   : output file with main results (Tamblor format)",
      "   -geneId <id-type>     : type of gene id's to use: ensid, llid, orgDBsym, or externalId "
      "(def: ensid)",
      "   -hitsFrom <pos> -hitsTo <pos> : consider only hits in the range hitsFrom...hitsTo "
      "(relative to TSS)",
      "   -hitsRegions <list>   : comma-separated list of regions of hits to consider",
      "                           Possible regions: upstream, exon1, intron1, exon2, intron2, cds",
      "                           Each region name should be preceeded by a '+' (use the region) "
      "or '-' (ignore the region)",
      "   -maxHits <maxHits>    : max. number of hits to take into account per promoter (def: 9)",
      "   -fix <none|bonf>      : method for correcting scores to compensate for multiple testing "
      "(def: none)",
      "   -pval <p-value>       : p-value threshold (after multiple-tests fix); enrichments with "
      "lower p-values will be printed",
      "   -tests <list>         : comma-separated list of tests to run (hg,emp,all; def: all)",
      "   -hgMaxHits <maxHits>  : max. number of hits to take into account in HG score (1-3, def: "
      "3); must be <= 'maxHits'",
      "   -empMaxSets <maxSets> : max. random subsets to check in empirical score (def: 100000)",
      "   -tamblor             : flag that indicates we're running in Tamblor mode",
      "   -stdout <filename>    : file for output messages (def: STDOUT)",
      "   -stderr <filename>    : file for error messages (def: STDERR)",
      "   -help (or -h)         : print usage",
      "",
  };
  for (const char* line : kLines) fprintf(o, "%s\n", line);
  fprintf(o, "Parameters marked by '*' are mandatory.\n");
  fprintf(o, "Example: %s -fpFile fp.txt -tarFile tar.E2F.txt\n", prog);
  fprintf(o, "\n");
}

// Only the Bonferroni method with a positive factor changes p: it multiplies by the number of
// tests and caps the result at 1. With factor 20, p = 0.004 gives 0.08 and p = 0.07 gives 1.4, cut
// to 1. With factor 0 or no correction, p is left as it is.
void fixPValue(eScoreFixMethod method, double* p, int factor) {
  if (method == SCORE_FIX_BONFERRONI && factor > 0) {
    *p *= factor;
    if (*p > 1) *p = 1;
  }
}

namespace {

// The header and rows of the results to res (when not null), and the pairs below pval on the
// message stream.
bool writeEnrichments(const NamedIdsSet* tfIds, const NamedIdsSet* promIds,
                      const TargetSets* sets, const Fingerprints* fps, double pval,
                      eScoreFixMethod fix, FILE* res, const EnrichHgParams* hg,
                      const EnrichEmpParams* emp) {
  // The header goes only to a results file. Without one, every score is still computed, and the
  // pairs below pval are still reported on the message stream.
  if (res != nullptr) {
    fprintf(res,
            "<target-set> <PWM> <p-value> <target-set-stats: hits,coverage,size> "
            "<BG-set-stats: hits,coverage,size>\n");
  }

  EnrichmentHyperGeometric hgTest;
  EnrichmentEmpirical empTest;
  // Each test is configured and initialised only when asked for. A max-hits value the
  // hyper-geometric test refuses ends the whole scoring with false before any pair is scored.
  if (hg->m_run) {
    if (!hgTest.setMaxHits(hg->m_maxHits)) {
      fprintf(hsErr(), "ERROR: Problems setting max-hits for hyper-geometric score.\n");
      return false;
    }
    hgTest.init(tfIds, promIds, sets, fps);
  }
  if (emp->m_run) {
    // The empirical test draws random subsets, so it needs the run's generator; without one the
    // function returns false with no message of its own.
    if (emp->m_rand == nullptr) return false;
    empTest.setMaxSets(emp->m_maxSets);
    empTest.setRandState(emp->m_rand);
    empTest.init(tfIds, promIds, sets, fps);
  }

  // The number of tests corrected for is every TF against every target set: 30 TFs and 4 sets give
  // 120, the factor each p-value is multiplied by under Bonferroni.
  const int correction = tfIds->size() * sets->getNSets();
  FILE* out = hsOut();
  for (int i = 0; i < tfIds->size(); ++i) {
    const char* tfName = tfIds->getName(i);
    fprintf(out, "=> TF #%d: %s\n", i, tfName);
    for (int j = 0; j < sets->getNSets(); ++j) {
      // A test that is not run leaves its p-value at 1.0, which passes the check at the end only
      // when pval exceeds 1.
      double hgP = 1.0, empP = 1.0;
      if (hg->m_run) {
        EnrichmentStats st;
        if (!hgTest.calcEnrichment(j, i, &hgP, &st)) {
          fprintf(hsErr(),
                  "ERROR: Problems computing hyper-geometric enrichment score for target-set %d "
                  "and TF %s.\n",
                  j, tfName);
          return false;
        }
        // The correction is applied before the row is written and before the threshold check, so
        // both the file and the message stream show corrected values.
        fixPValue(fix, &hgP, correction);
        if (res != nullptr) {
          fprintf(res, "%d\t%-20s\t%.2e\t%d,%d,%d\t%d,%d,%d", sets->getSetId(j), tfName, hgP,
                  st.tarHits, st.tarCoverage, st.tarSize, st.bgHits, st.bgCoverage, st.bgSize);
          // Only rows under the threshold list their members, and only members with at least one
          // hit for this TF, each followed by its hit locations in parentheses, such as
          // name(-120,35).
          if (hgP < pval) {
            fprintf(res, "\t");
            const int* members = sets->getSet(j);
            for (int q = 0; q < sets->getSetSize(j); ++q) {
              const int prom = members[q];
              if (fps->getHits(prom, i) <= 0) continue;
              fprintf(res, "%s(", promIds->getName(prom));
              const int* locs = fps->getHitsLocations(prom, i);
              int nLocs = fps->getNHitsLocations(prom, i);
              // Caps the listed locations: a promoter with 80 locations shows only its first
              // kMaxShownLocations.
              if (nLocs > kMaxShownLocations) nLocs = kMaxShownLocations;
              for (int l = 0; l < nLocs; ++l) fprintf(res, "%s%d", l == 0 ? "" : ",", locs[l]);
              fprintf(res, ") ");
            }
          }
          fprintf(res, "\n");
        }
      }
      if (emp->m_run) {
        if (!empTest.calcEnrichment(j, i, &empP, nullptr)) {
          fprintf(hsErr(),
                  "ERROR: Problems computing empirical enrichment score for target-set %d and TF "
                  "%s.\n",
                  j, tfName);
          return false;
        }
        fixPValue(fix, &empP, correction);
      }
      // A pair reaches the message stream when either test that ran is below pval, and the line
      // shows the values of only the tests that ran.
      if (hgP < pval || empP < pval) {
        fprintf(out, "   TF %s , Target-set %d:", tfName, sets->getSetId(j));
        if (hg->m_run) fprintf(out, " HG = %.2e ;", hgP);
        if (emp->m_run) fprintf(out, " Emp = %.2e ;", empP);
        fprintf(out, "\n");
      }
    }
  }
  return true;
}

// The run's settings, as the flag table fills them.
struct Settings {
  // Each file-name buffer holds up to kFileField - 1 characters plus its terminator. An empty name
  // means not given, which is how the echo and the input checks below tell an absent file.
  char pwmFile[kFileField] = "";
  char bgFile[kFileField] = "";
  char fpFile[kFileField] = "";
  char tarFile[kFileField] = "";
  char outFile[kFileField] = "";
  char stdoutFile[kFileField] = "";
  char stderrFile[kFileField] = "";
  char geneId[kWordField] = "";
  char regions[kWordField] = "";
  char fix[kWordField] = "";
  char tests[kWordField] = "";
  // The initial values equal the default strings in runChecked's flag table. The Given flags
  // record whether -hitsFrom and -hitsTo appeared, since runChecked requires both or neither.
  int hitsFrom = -999999;
  int hitsTo = 999999;
  int maxHits = 9;
  int hgMaxHits = 3;
  int empMaxSets = 100000;
  double pval = 0.05;
  bool hitsFromGiven = false;
  bool hitsToGiven = false;
  bool tamblor = false;
  bool stdoutGiven = false;
  bool stderrGiven = false;
  // -help and -h are separate table entries with their own flags; either one leads to the usage
  // text.
  bool help = false;
  bool h = false;
};

// The inputs the settings name, each empty where not given.
std::vector<Input> inputsOf(const Settings& st) {
  return hsout::inputsOf(st.pwmFile, st.bgFile, st.fpFile, st.tarFile);
}

// Plans, checks and opens the outputs the settings name (hsout::openOutputs).
bool openOutputs(const Settings& st, RunOutputs* run) {
  // The results file is passed only when its name is non-empty, while a redirected stream is
  // passed whenever its flag appeared, so an empty name given to -stdout still reaches
  // openOutputs.
  const hsout::NamedOutputs names = {st.outFile[0] != '\0' ? st.outFile : nullptr,
                                     st.stdoutGiven ? st.stdoutFile : nullptr,
                                     st.stderrGiven ? st.stderrFile : nullptr};
  return hsout::openOutputs(inputsOf(st), names, run);
}

// The run under way (hitscanMain), whose outputs were opened before the work.
RunOutputs* g_run = nullptr;

// The signals that end the run are caught for the life of the object: declared before any file of
// the run is opened, it lets them go after the last one is closed.
struct CaughtEndSignals {
  CaughtEndSignals() { hsCatchEndSignals(); }
  ~CaughtEndSignals() { hsReleaseEndSignals(); }
  // Not copyable, so catching and release happen exactly once per object.
  CaughtEndSignals(const CaughtEndSignals&) = delete;
  CaughtEndSignals& operator=(const CaughtEndSignals&) = delete;
};

}  // namespace

bool findEnrichments(const NamedIdsSet* tfIds, const NamedIdsSet* promIds, const TargetSets* sets,
                     const Fingerprints* fps, double pval, eScoreFixMethod fix,
                     const char* outFile, const EnrichHgParams* hg, const EnrichEmpParams* emp) {
  // A missing parameter block makes the call fail before anything is written.
  if (hg == nullptr || emp == nullptr) return false;
  const bool named = outFile != nullptr && outFile[0] != '\0';
  // Inside a run, or with no results file named, scoring happens directly. The lone path below
  // reaches this branch again through its recursive call, made with g_run set.
  if (g_run != nullptr || !named) {
    // Within a run, the results are put in place after its last message (runChecked).
    FILE* const res = named ? g_run->results : nullptr;
    return writeEnrichments(tfIds, promIds, sets, fps, pval, fix, res, hg, emp) &&
           (!named || finishResults(outFile, g_run));
  }
  // Called alone: the results are planned, checked and opened as a run would, over the current
  // message and error streams, which are given back as they were.
  FILE* const wasOut = g_hStdout;
  FILE* const wasErr = g_hStderr;
  // Only outFile is filled, so the outputs planned are the results file alone, and the message and
  // error streams stay those currently in use.
  Settings st;
  // outFile is non-null here, because a null or empty name took the first branch. A name of
  // kFileField characters or more is refused before the copy.
  if (strlen(outFile) >= sizeof st.outFile) {
    fprintf(hsErr(), "ERROR: Can't write to output file '%s': name too long.\n", outFile);
    return false;
  }
  strcpy(st.outFile, outFile);
  bool ok;
  {
    // Follows the same set-up order as hitscanMain: signals caught first, start descriptors
    // recorded before the standard streams are copied, then g_run set so that the recursive call
    // writes into run.results.
    const CaughtEndSignals caught;
    RunOutputs run;
    hsRecordStartDescriptors();
    run.sinks.openStandard(hsOut(), hsErr());
    g_run = &run;
    // The recursive call takes the first branch. commitResults runs only when opening the outputs
    // and scoring both succeeded.
    ok = openOutputs(st, &run) &&
         findEnrichments(tfIds, promIds, sets, fps, pval, fix, outFile, hg, emp) &&
         commitResults(outFile, &run);
    // g_run is cleared first, so a later call outside a run takes the lone path again. Discarding
    // the temporary results and closing the sinks happen on success and failure alike, and a
    // failed close turns ok false.
    g_run = nullptr;
    run.temp.discard();
    if (!run.sinks.closeAll()) ok = false;
  }
  g_hStdout = wasOut;
  g_hStderr = wasErr;
  return ok;
}

namespace {

// Everything a run owns; destroyed (cleared) on every exit path.
struct RunTables {
  PwmSet pwms;
  BgSet bg;
  NamedIdsSet tfIds;
  NamedIdsSet promIds;
  TargetSets sets{2000, 40000};
  Fingerprints fps;
  GeneLocationInfo loc;
};

// Returns 0 when every stage succeeds and 1 at the first failure, after its message. The stages
// run in a fixed order: flags, the check that the standard streams reach no input, opening
// outputs, settings checks, reading inputs, scoring, and committing the results.
int runChecked(int argc, char** argv, RunOutputs* run) {
  // With no arguments there is no program name for the usage text, so the run stops with the error
  // line alone.
  if (argc <= 0) {
    fprintf(hsErr(), "ERROR: No command-line parameters.\n");
    return 1;
  }
  const char* prog = argv[0];
  Settings st;
  const FlagEntry table[] = {
      {"-pwmFile", "%S", st.pwmFile, kFileField, "", nullptr},
      {"-bgFile", "%S", st.bgFile, kFileField, "", nullptr},
      {"-fpFile", "%S", st.fpFile, kFileField, "", nullptr},
      {"-tarFile", "%S", st.tarFile, kFileField, "", nullptr},
      {"-outFile", "%S", st.outFile, kFileField, "", nullptr},
      {"-geneId", "%s", st.geneId, kWordField, "ensid", nullptr},
      {"-hitsFrom", "%d", &st.hitsFrom, 0, "-999999", &st.hitsFromGiven},
      {"-hitsTo", "%d", &st.hitsTo, 0, "999999", &st.hitsToGiven},
      {"-hitsRegions", "%s", st.regions, kWordField, "+all", nullptr},
      {"-maxHits", "%d", &st.maxHits, 0, "9", nullptr},
      {"-fix", "%s", st.fix, kWordField, "none", nullptr},
      {"-pval", "%lf", &st.pval, 0, "0.05", nullptr},
      {"-tests", "%s", st.tests, kWordField, "all", nullptr},
      {"-hgMaxHits", "%d", &st.hgMaxHits, 0, "3", nullptr},
      {"-empMaxSets", "%d", &st.empMaxSets, 0, "100000", nullptr},
      {"-tamblor", nullptr, nullptr, 0, nullptr, &st.tamblor},
      {"-stdout", "%S", st.stdoutFile, kFileField, "", &st.stdoutGiven},
      {"-stderr", "%S", st.stderrFile, kFileField, "", &st.stderrGiven},
      {"-help", nullptr, nullptr, 0, nullptr, &st.help},
      {"-h", nullptr, nullptr, 0, nullptr, &st.h},
      {nullptr, nullptr, nullptr, 0, nullptr, nullptr},
  };
  // The flags' errors are held until the standard streams are known to reach no input. An input
  // named as a descriptor that cannot be read (-fpFile /dev/stderr) reaches no file: openOutputs
  // then refuses it on standard error.
  FILE* const errors = hsErr();
  char* held = nullptr;
  size_t heldSize = 0;
  FILE* const hold = open_memstream(&held, &heldSize);
  if (hold != nullptr) g_hStderr = hold;
  // argv + 1 skips the program name. Messages getFlags writes to the error stream land in the
  // memory buffer while hold is in place.
  const bool flagsOk = getFlags(argc - 1, argv + 1, table);
  // The error stream is restored before the buffer is closed. If open_memstream failed, flag
  // errors went straight to the real error stream, held stays null and heldSize stays 0.
  if (hold != nullptr) {
    g_hStderr = errors;
    fclose(hold);
  }
  // When the flags failed to parse, the inputs are gathered from the raw arguments instead, so a
  // bad flag elsewhere does not keep an input from being checked against the standard streams.
  const bool streamsOk = streamsReachNoInput(
      flagsOk ? inputsOf(st) : inputsNamedIn(argc - 1, argv + 1), run->sinks);
  // Held flag errors are shown only once the streams are known to reach no input, and the buffer
  // is freed on every path.
  if (streamsOk && heldSize > 0) fwrite(held, 1, heldSize, errors);
  free(held);
  if (!streamsOk) return 1;
  if (!flagsOk) {
    fprintf(hsErr(), "ERROR: Problems analyzing command-line parameters.\n");
    printUsage(prog);
    return 1;
  }
  // Outputs are opened before the help check, so the usage text for -help or a missing mandatory
  // file goes to the redirected message stream.
  if (!openOutputs(st, run)) return 1;
  FILE* const out = hsOut();
  // A missing -fpFile or -tarFile is handled like a help request: usage, then exit code 1.
  if (st.help || st.h || st.fpFile[0] == '\0' || st.tarFile[0] == '\0') {
    printUsage(prog);
    return 1;
  }

  eGeneIdType idType;
  if (strcmp(st.geneId, "ensid") == 0) {
    idType = GENE_ID_ENSID;
  } else if (strcmp(st.geneId, "llid") == 0) {
    idType = GENE_ID_LLID;
  } else if (strcmp(st.geneId, "orgDBsym") == 0) {
    idType = GENE_ID_ORGDBSYM;
  } else if (strcmp(st.geneId, "externalId") == 0) {
    idType = GENE_ID_EXTERNAL;
  } else {
    fprintf(hsErr(), "ERROR: Illegal 'geneId' parameter.\n");
    printUsage(prog);
    return 1;
  }

  // Tamblor mode overrides -tests and -hgMaxHits even when they were given, and does so before the
  // range checks below.
  if (st.tamblor) {
    strcpy(st.tests, "hg");
    st.hgMaxHits = 2;
  }
  if (st.hitsFromGiven != st.hitsToGiven) {
    fprintf(hsErr(), "ERROR: You may not specify only one of 'hitsFrom' and 'hitsTo'.\n");
    printUsage(prog);
    return 1;
  }
  if (st.hitsFrom > st.hitsTo) {
    fprintf(hsErr(), "ERROR: 'hitsFrom' (%d) cannot be larger than 'hitsTo' (%d).\n", st.hitsFrom,
            st.hitsTo);
    return 1;
  }
  if (st.maxHits < 0) {
    fprintf(hsErr(), "ERROR: 'maxHits' (%d) cannot be negative.\n", st.maxHits);
    return 1;
  }
  // isfinite rejects nan and inf, which a plain comparison with 0 would let through, since nan < 0
  // is false.
  if (!std::isfinite(st.pval) || st.pval < 0) {
    fprintf(hsErr(), "ERROR: 'pval' (%g) must be a finite number not below 0.\n", st.pval);
    return 1;
  }
  if (st.empMaxSets < 0) {
    fprintf(hsErr(), "ERROR: 'empMaxSets' (%d) cannot be negative.\n", st.empMaxSets);
    return 1;
  }
  // hgMaxHits must be 1 to 3 and at most maxHits. So -maxHits 2 with the default hgMaxHits of 3 is
  // refused, and Tamblor's value of 2 still needs maxHits of at least 2.
  if (st.hgMaxHits < 1 || st.hgMaxHits > 3) {
    fprintf(hsErr(),
            "ERROR: Max. number of hits for hyper-geometric score must be 1-3 ('hgMaxHits' is "
            "%d).\n",
            st.hgMaxHits);
    return 1;
  }
  if (st.hgMaxHits > st.maxHits) {
    fprintf(hsErr(), "ERROR: 'hgMaxHits' (%d) cannot be larger than 'maxHits' (%d).\n",
            st.hgMaxHits, st.maxHits);
    return 1;
  }

  // Declared after the settings checks, so the tables are freed on every return from here on.
  RunTables tb;
  // An empty list or one of commas only, such as "" or ",,", counts as no region, because strspn
  // then spans the whole string.
  if (strspn(st.regions, ",") == strlen(st.regions)) {
    fprintf(hsErr(), "ERROR: No region given in 'hitsRegions' ('%s').\n", st.regions);
    return 1;
  }
  {
    // loc.set takes a writable buffer; working on a copy keeps st.regions as given for the
    // settings echo below.
    std::string regionsCopy(st.regions);
    if (!tb.loc.set(st.hitsFrom, st.hitsTo, regionsCopy.data())) {
      fprintf(hsErr(), "ERROR: Problems setting location information.\n");
      return 1;
    }
  }

  eScoreFixMethod fix;
  if (strcmp(st.fix, "none") == 0) {
    fix = SCORE_FIX_NONE;
  } else if (strcmp(st.fix, "bonferroni") == 0 || strcmp(st.fix, "bonf") == 0) {
    fix = SCORE_FIX_BONFERRONI;
  } else {
    fprintf(hsErr(), "ERROR: Bad 'fix' value ('%s').\n", st.fix);
    printUsage(prog);
    return 1;
  }

  EnrichHgParams hg;
  EnrichEmpParams emp;
  {
    // strtok_r writes terminators into its buffer, so the copy keeps st.tests whole for the error
    // message below. Empty pieces between commas are skipped, so ",," selects no test and is
    // refused after the loop.
    std::string testsCopy(st.tests);
    char* save = nullptr;
    for (char* piece = strtok_r(testsCopy.data(), ",", &save); piece != nullptr;
         piece = strtok_r(nullptr, ",", &save)) {
      // Repeated names such as hg,all,hg are harmless, since each piece only sets flags to true.
      if (strcmp(piece, "all") == 0) {
        hg.m_run = true;
        emp.m_run = true;
      } else if (strcmp(piece, "hg") == 0) {
        hg.m_run = true;
      } else if (strcmp(piece, "emp") == 0) {
        emp.m_run = true;
      } else {
        fprintf(hsErr(), "ERROR: Unknown test '%s'.\n", piece);
        return 1;
      }
    }
  }
  if (!hg.m_run && !emp.m_run) {
    fprintf(hsErr(), "ERROR: No test given in 'tests' ('%s').\n", st.tests);
    return 1;
  }
  hg.m_maxHits = st.hgMaxHits;
  emp.m_maxSets = st.empMaxSets;
  // A value below the test's minimum only warns; the run carries on.
  if (emp.m_run && st.empMaxSets < EnrichmentEmpirical::kMinSets) {
    fprintf(hsErr(), "WARNING: 'empMaxSets' (%d) is below %d: up to %d random subsets are drawn.\n",
            st.empMaxSets, EnrichmentEmpirical::kMinSets, EnrichmentEmpirical::kMinSets);
  }

  // The only seeding: every random subset of the run comes from this generator.
  RandState rng;
  // The fixed seed makes the empirical p-values repeat from run to run for the same inputs.
  seedRand(&rng, 34);
  emp.m_rand = &rng;

  // Settings echo.
  fprintf(out, "%s (version %s)\n", prog, "2.7");
  fprintf(out, "=========================================\n");
  fprintf(out, "PWMs file ............................... %s\n",
          st.pwmFile[0] ? st.pwmFile : "[none]");
  fprintf(out, "BG file ................................. %s\n", st.bgFile[0] ? st.bgFile : "[none]");
  fprintf(out, "Fingerprints file ....................... %s\n", st.fpFile);
  fprintf(out, "Target-sets file ........................ %s\n", st.tarFile);
  fprintf(out, "Output file ............................. %s\n",
          st.outFile[0] ? st.outFile : "[none]");
  fprintf(out, "Gene-id type ............................ %s\n", st.geneId);
  // The range is echoed only when given, and the regions line whenever the list is non-empty.
  if (st.hitsFromGiven) {
    fprintf(out, "Consider hits in the range .............. %d...%d (relative to TSS)\n",
            st.hitsFrom, st.hitsTo);
  }
  if (st.regions[0] != '\0') fprintf(out, "Consider hits in regions ................ %s\n", st.regions);
  fprintf(out, "Max. number of hits per promoter ........ %d\n", st.maxHits);
  fprintf(out, "Enrichment tests ........................ %s%s\n", hg.m_run ? "hg " : "",
          emp.m_run ? "emp " : "");
  fprintf(out, "Max. number of hits in HG score ......... %d\n", st.hgMaxHits);
  fprintf(out, "Max. random subsets in empirical score .. %d\n", st.empMaxSets);
  fprintf(out, "Scores multiple-tests fix method ........ %s\n",
          fix == SCORE_FIX_NONE ? "none" : fix == SCORE_FIX_BONFERRONI ? "bonferroni" : "???");
  fprintf(out, "Printing results with p-value below ..... %.7lf\n", st.pval);
  fprintf(out, "Tamblor mode ........................... %s\n", st.tamblor ? "On" : "Off");
  if (st.stdoutGiven) fprintf(out, "Stdout redirected to file ............... %s\n", st.stdoutFile);
  if (st.stderrGiven) fprintf(out, "Stderr redirected to file ............... %s\n", st.stderrFile);
  fprintf(out, "\n");

  // Inputs, in a fixed order.
  const PwmSet* pwms = nullptr;
  // The PWM list is optional; without it, readFingerprints gets null. A list that reads but has no
  // entries is refused.
  if (st.pwmFile[0] != '\0') {
    if (!readPwmSet(st.pwmFile, &tb.pwms)) {
      fprintf(hsErr(), "ERROR: Problems reading PWM set from file '%s'.\n", st.pwmFile);
      return 1;
    }
    if (tb.pwms.hash.count() == 0) {
      fprintf(hsErr(), "ERROR: Given PWM set in file '%s' is empty?!\n", st.pwmFile);
      return 1;
    }
    fprintf(out, "Read %d PWMs from '%s'.\n", tb.pwms.hash.count(), st.pwmFile);
    pwms = &tb.pwms;
  } else {
    fprintf(out, "PWMs file not supplied. All PWMs in fp's file will be used.\n");
  }
  const BgSet* bg = nullptr;
  if (st.bgFile[0] != '\0') {
    if (!readBgSet(st.bgFile, &tb.bg)) {
      fprintf(hsErr(), "ERROR: Problems reading BG set from file '%s'.\n", st.bgFile);
      return 1;
    }
    if (tb.bg.hash.count() == 0) {
      fprintf(hsErr(), "ERROR: Given BG set in file '%s' is empty?!\n", st.bgFile);
      return 1;
    }
    fprintf(out, "Read %d BG promoters from '%s'.\n", tb.bg.hash.count(), st.bgFile);
    bg = &tb.bg;
  } else {
    fprintf(out, "BG file not supplied. BG set will be determined from fp's file.\n");
  }

  // Each optional set is passed as null when absent. The location settings and maxHits are handed
  // over as the fingerprints are read.
  if (!readFingerprints(st.fpFile, pwms, bg, idType, &tb.tfIds, &tb.promIds, &tb.fps, tb.loc,
                        st.maxHits)) {
    fprintf(hsErr(), "ERROR: Problems reading fingerprints from file '%s'.\n", st.fpFile);
    return 1;
  }
  // Requires the promoter ids and the fingerprints to count the same promoters before anything is
  // scored against them.
  if (tb.promIds.size() != tb.fps.getNProms()) {
    fprintf(hsErr(), "ERROR: Promoter id set and fingerprints disagree (%d vs %d promoters).\n",
            tb.promIds.size(), tb.fps.getNProms());
    return 1;
  }
  // A run that would test nothing stops here, naming the input that left nothing.
  if (tb.tfIds.size() == 0) {
    fprintf(hsErr(), "ERROR: None of the PWMs in file '%s' is in fp file '%s'.\n", st.pwmFile,
            st.fpFile);
    return 1;
  }
  // The message names the BG file when one was given, and the gene-id type otherwise.
  if (tb.fps.getNProms() == 0) {
    if (bg != nullptr) {
      fprintf(hsErr(),
              "ERROR: None of the BG promoters in file '%s' is in fp file '%s' (gene-id type "
              "%s).\n",
              st.bgFile, st.fpFile, st.geneId);
    } else {
      fprintf(hsErr(), "ERROR: No promoter of fp file '%s' has a usable %s id.\n", st.fpFile,
              st.geneId);
    }
    return 1;
  }
  fprintf(out, "Read fingerprints of %d promoters and %d TFs from file '%s'.\n", tb.fps.getNProms(),
          tb.tfIds.size(), st.fpFile);
  fprintf(out, "Effective BG set is of size %d.\n", tb.fps.getNProms());
  fprintf(out, "Considering up to %d hits per promoter.\n", st.maxHits);

  // Target sets are read against promIds, so they come only after the fingerprints have fixed the
  // promoter ids; zero sets stops the run.
  if (!readTargetSets(st.tarFile, &tb.promIds, &tb.sets)) {
    fprintf(hsErr(), "ERROR: Problems reading target sets from file '%s'.\n", st.tarFile);
    return 1;
  }
  if (tb.sets.getNSets() == 0) {
    fprintf(hsErr(), "ERROR: No promoter of target-sets file '%s' is in the BG set.\n", st.tarFile);
    return 1;
  }
  fprintf(out, "Read %d target-sets from file '%s'.\n", tb.sets.getNSets(), st.tarFile);
  for (int j = 0; j < tb.sets.getNSets(); ++j) {
    fprintf(out, "  Target-set %d has %d promoters.\n", tb.sets.getSetId(j), tb.sets.getSetSize(j));
  }
  fprintf(out, "\n");

  // g_run is set during this call, so findEnrichments writes into run->results and leaves the
  // commit to the step below.
  if (!findEnrichments(&tb.tfIds, &tb.promIds, &tb.sets, &tb.fps, st.pval, fix, st.outFile, &hg,
                       &emp)) {
    fprintf(hsErr(), "ERROR: Problems finding enriched TFs in target-sets.\n");
    return 1;
  }
  fprintf(out, "\nDone.\n");
  // The commit comes after the last message, as the comment in findEnrichments requires; a failure
  // here returns 1 with the same message as a scoring failure.
  if (!commitResults(st.outFile, run)) {
    fprintf(hsErr(), "ERROR: Problems finding enriched TFs in target-sets.\n");
    return 1;
  }
  return 0;
}

}  // namespace

int hitscanMain(int argc, char** argv, FILE* out, FILE* err) {
  // Signals are caught for the whole run, and this object, declared first, is destroyed after run
  // has closed its files.
  const CaughtEndSignals caught;
  RunOutputs run;
  hsRecordStartDescriptors();  // before the copies of the standard streams
  run.sinks.openStandard(out, err);
  // Set so findEnrichments knows a run is under way, and cleared straight after runChecked,
  // whatever it returned.
  g_run = &run;
  int rc = runChecked(argc, argv, &run);
  g_run = nullptr;
  run.temp.discard();  // the results of a run that failed
  // Every stream is checked at the end of the run: a write that failed (a full disk, /dev/full)
  // makes the run fail, reported on the error stream still open.
  if (!run.sinks.closeAll()) rc = 1;
  return rc;
}
