#pragma once
// What every fuzz target checks besides the sanitizers: a property that fails aborts with its
// name, and a refusal is a finished sentence.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace vz_fuzz {

inline void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "property violated: %s\n", what);
    std::abort();
  }
}

// A message ending with a period: what a command prints as its last line (one line: the commands
// turn line breaks of quoted names into spaces when they print it).
inline bool is_sentence(const std::string& message) {
  return !message.empty() && message.back() == '.';
}

// Runs `function`; an exception of type `Refusal` must carry a sentence; any other exception is
// a fault.
template <typename Refusal, typename Function>
void refuses_with_a_sentence(Function function, const char* what) {
  try {
    function();
  } catch (const Refusal& refusal) {
    if (!is_sentence(refusal.what())) {
      std::fprintf(stderr, "%s: not a sentence: %s\n", what, refusal.what());
      std::abort();
    }
  }
}

}  // namespace vz_fuzz
