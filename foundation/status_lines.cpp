/*
 * Blanks control bytes in a copy of the message, leaving multi-byte UTF-8 characters intact, then
 * prints it to standard error.
 */
#include "foundation/status_lines.hpp"

#include <iostream>

namespace foundation {

std::string one_line(std::string text) {
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return text;
}

void emit_status_line(const std::string& text) {
  std::cerr << one_line(text) << '\n' << std::flush;
}

}  // namespace foundation
