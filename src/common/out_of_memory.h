// Memory that runs out shows as more than std::bad_alloc: a thread needs memory for its stack,
// and one that cannot be started is reported as std::system_error (EAGAIN) by std::thread and as
// a std::runtime_error by oneTBB. Each is "Error: Not enough memory" to the user.
//   try { ... } catch (const std::exception& e) { if (!IsOutOfMemory(e)) throw; ...report... }
#pragma once

#include <exception>
#include <new>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace tonwrit {

inline constexpr std::string_view kMsgNoMemory = "Error: Not enough memory";

[[nodiscard]] inline bool IsOutOfMemory(const std::exception& e) noexcept {
  if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr)
    return true;
  if (const auto* system = dynamic_cast<const std::system_error*>(&e))
    return system->code() == std::errc::resource_unavailable_try_again ||
           system->code() == std::errc::not_enough_memory;
  // oneTBB's text for a worker thread it could not start.
  return dynamic_cast<const std::runtime_error*>(&e) != nullptr &&
         std::string_view(e.what()).starts_with("pthread_create has failed");
}

// Makes an out-of-memory exception that nothing catches (one thrown on a library's own thread,
// as oneTBB's workers start each other) end the process with line on stderr and exit status 1,
// as a caught one would; any other still ends it as before. The file being made has no name
// yet, so the old one stays. Once, in main.
void EndOutOfMemoryWith(std::string_view line, int exitStatus);

}  // namespace tonwrit
