#include "cli/number_option.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace tonwrit::cli {

namespace {

// A bound as a person writes it: 1000000000, 0.5; never 309 digits nor six decimal zeros.
std::string BoundText(double bound) {
  char text[32];
  std::snprintf(text, sizeof text, "%.15g", bound);
  return text;
}

std::string NotInRange(const std::string& input, const std::string& low, const std::string& high) {
  return "Value " + input + " not in range " + low + " to " + high;
}

}  // namespace

CLI::Validator NumberIn(double low, double high) {
  // No description: the help names the option's meaning, the check speaks when it fails.
  return CLI::Validator(
      [low, high](std::string& input) {
        const std::string refused = NotInRange(input, BoundText(low), BoundText(high));
        // strtod also reads leading spaces, hexadecimal, nan and inf: none is a plain number.
        if (input.empty() || std::isspace(static_cast<unsigned char>(input.front())) != 0 ||
            input.find_first_of("xXnNiI") != std::string::npos)
          return refused;
        char* end = nullptr;
        const double value = std::strtod(input.c_str(), &end);
        if (end != input.c_str() + input.size() || !std::isfinite(value) || value < low ||
            value > high)
          return refused;
        // The parser reads what was checked, whatever it makes of other spellings.
        char exact[32];
        std::snprintf(exact, sizeof exact, "%.17g", value);
        input = exact;
        return std::string();
      },
      "");
}

CLI::Validator WholeNumberIn(std::int64_t low, std::int64_t high) {
  // No description: the help names the option's meaning, the check speaks when it fails.
  return CLI::Validator(
      [low, high](std::string& input) {
        const std::string refused = NotInRange(input, std::to_string(low), std::to_string(high));
        std::int64_t value = 0;
        const char* last = input.data() + input.size();
        const auto [end, error] = std::from_chars(input.data(), last, value);
        if (error != std::errc() || end != last || value < low || value > high)
          return refused;
        // Leading zeros would make the parser read octal.
        input = std::to_string(value);
        return std::string();
      },
      "");
}

}  // namespace tonwrit::cli
