// What the instruments of an ensemble make of their filters and of a text, for people who tune
// filters by trial: --check validates, --explain shows each instrument at work.
//   Playground loaded;  LoadEnsemble(ensemble, loaded, nullptr);
//   int status = RunCheck("band.json", loaded, std::cout, std::cerr, {});
//   int status = RunExplain(plan.files, loaded, std::cout, std::cerr, {.words = 40});
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/file_plan.h"
#include "conversion/playground.h"
#include "filter/filter_program.h"

namespace tonwrit::cli {

// The filter syntax errors of one instrument of the list.
struct InstrumentErrors {
  std::size_t index = 0;
  std::string instrumentName;
  std::vector<FilterSyntaxError> errors;
};

// The instruments with syntax errors in their filters, in list order.
[[nodiscard]] std::vector<InstrumentErrors> FilterErrorsOf(const Playground& playground);
// [{"instrument": 1, "instrumentName": "Low", "line": 1, "column": 8, "item": "'a"}, ...]
[[nodiscard]] nlohmann::ordered_json FilterErrorsJson(const std::vector<InstrumentErrors>& all);

// JSON text with invalid UTF-8 replaced (names and texts are bytes), and a line feed.
[[nodiscard]] std::string DumpJson(const nlohmann::ordered_json& document);

struct ReportOptions {
  bool quiet = false;   // nothing on the standard output but JSON
  bool json = false;    // one JSON document on the standard output
  bool colour = false;  // escape sequences for a terminal
  std::size_t words = 40;
};

// Exit status 0 when no filter has syntax errors, 1 when one has (each on err) or when there
// are no instruments, with which every conversion fails.
int RunCheck(const std::string& ensembleName, const Playground& loaded, std::ostream& out,
             std::ostream& err, const ReportOptions& options);

// Explains every instrument on each text; writes no file. Exit status 0, or 1 when a text
// could not be read.
int RunExplain(const std::vector<PlannedFile>& files, const Playground& loaded, std::ostream& out,
               std::ostream& err, const ReportOptions& options);

}  // namespace tonwrit::cli
