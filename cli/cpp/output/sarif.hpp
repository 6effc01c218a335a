// audit's SARIF 2.1.0 output: its rules (one per verdict, and one for what
// was not searched), one result, and the document that holds them.
#pragma once

#include <string>
#include <vector>

#include "output/report.hpp"

namespace cairnmark::cli {

// One SARIF result of rule `rule` ("always", "never", "depends", "error",
// "not_evaluated", "not_searched").
std::string sarif_result(const std::string& rule, const char* level, const std::string& message,
                         const std::string& path, report::Position at);

// The SARIF 2.1.0 document: one run, the tool's rules, `results`.
std::string sarif_document(const std::vector<std::string>& results, const std::string& version);

}  // namespace cairnmark::cli
