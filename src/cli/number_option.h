// The checks of the tool's number options: a plain decimal number from low to high, or the
// usage error "Value X not in range LOW to HIGH" with the bounds as a person writes them. They
// hand the parser the number's plain spelling, so they go in as transforms.
//   app.add_option("--from", seconds)->transform(NumberIn(0, 1e9));    // nan, inf: refused
//   app.add_option("--jobs", jobs)->transform(WholeNumberIn(1, 1024)); // 010 is ten
#pragma once

#include <cstdint>

#include <CLI/CLI.hpp>

namespace tonwrit::cli {

// A finite decimal number (no hexadecimal, nan or inf) from low to high.
[[nodiscard]] CLI::Validator NumberIn(double low, double high);
// Decimal digits, with a sign for a negative low, from low to high.
[[nodiscard]] CLI::Validator WholeNumberIn(std::int64_t low, std::int64_t high);

}  // namespace tonwrit::cli
