#pragma once
// The commands' status lines: every message is one line on standard error, even when it quotes
// something typed or named by the user (a file name or a mode with a line break in it).

#include <string>

namespace foundation {

// `text` with every line break and other control character replaced by a space.
std::string one_line(std::string text);

// Writes `text` as one line to standard error and flushes it, so that a parent process sees it
// at once.
void emit_status_line(const std::string& text);

}  // namespace foundation
