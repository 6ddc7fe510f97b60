/*
 * Turns a command line into named values and builds the usage, help and error texts from the same
 * registered options and positionals. Registration must come before parsing. The parser walks the
 * tokens once, checks numbers on the way, then fills in defaults and hands the collected plain
 * tokens to the positionals. Values stay text in the result and are converted only when read as
 * numbers. Wrong input travels as an ArgumentError up to the wrapper at the end, which prints it
 * and picks the exit status.
 */
#include "vezureda_dederoza/argument_parser.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <iostream>
#include <sstream>

#include "foundation/json_text.hpp"

namespace vezureda_dederoza {
namespace {

constexpr size_t kLineWidth = 100;
constexpr size_t kHelpColumn = 24;

// Turns "max-gap" into "MAX_GAP". The cast to unsigned char is needed because toupper is undefined
// for negative char values.
std::string upper_snake(const std::string& name) {
  std::string result;
  for (char c : name) result += c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return result;
}

// Words of `text` laid out in lines of at most `width` columns, each line after the first
// starting with `indent` spaces.
std::string wrap(const std::string& text, size_t first_column, size_t indent) {
  // `first_column` is how much of the first line the caller has already filled. Runs of whitespace
  // and line breaks in the text collapse to one space. A word that would end past kLineWidth moves
  // down whole: at column 95 a 4-letter word fits (95 + 1 + 4 = 100), a 5-letter one does not. A
  // word longer than a line is never split.
  std::istringstream words(text);
  std::string word, out;
  size_t column = first_column;
  bool line_empty = true;
  while (words >> word) {
    if (!line_empty && column + 1 + word.size() > kLineWidth) {
      out += "\n" + std::string(indent, ' ');
      column = indent;
      line_empty = true;
    }
    if (!line_empty) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    line_empty = false;
  }
  return out;
}

// A double from the whole text (surrounding spaces and a leading "+" allowed), "nan" and "inf"
// included.
std::optional<double> read_double(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t\n\r\f\v");
  if (begin == std::string::npos) return std::nullopt;
  const size_t end = text.find_last_not_of(" \t\n\r\f\v") + 1;
  // from_chars accepts neither leading spaces nor a "+", so both are stripped here; "+-5" must be
  // refused by hand, or it would then read as -5.
  if (text[begin] == '+') {
    ++begin;
    if (begin < end && text[begin] == '-') return std::nullopt;
  }
  double value = 0.0;
  const auto [ptr, error] = std::from_chars(text.data() + begin, text.data() + end, value);
  // The whole text must be consumed, so "5x" is no number, and neither is a value out of double's
  // range.
  if (error != std::errc() || ptr != text.data() + end) return std::nullopt;
  return value;
}

// A token the parser reads as an option: starts with "-", is longer than "-", and is not a
// negative number such as "-23" or "-inf" (so negative values need no "=", and "-inf" is
// refused as a value rather than taken for an unknown option).
bool looks_like_option(const std::string& token) {
  // "--" counts as an option here, so it is never taken as an option's value; a lone "-" is an
  // ordinary token.
  return token.size() > 1 && token[0] == '-' && !read_double(token).has_value();
}

}  // namespace

std::optional<double> parse_number(const std::string& text) {
  // Stricter than read_double: "nan" and "inf" are recognised as numbers there but refused here as
  // values.
  const std::optional<double> value = read_double(text);
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

bool ParsedArguments::flag(const std::string& name) const {
  const auto found = flags_.find(name);
  return found != flags_.end() && found->second;
}

std::optional<std::string> ParsedArguments::text(const std::string& name) const {
  const auto found = values_.find(name);
  if (found == values_.end()) return std::nullopt;
  return found->second;
}

double ParsedArguments::number(const std::string& name) const {
  const auto value = text(name);
  const auto number = value ? parse_number(*value) : std::nullopt;
  // A logic_error, not an ArgumentError: user input was already checked during parsing, so this
  // means the program asked for a name that holds no number.
  if (!number) throw std::logic_error("Option --" + name + " has no number value.");
  return *number;
}

const std::vector<std::string>& ParsedArguments::positionals(const std::string& name) const {
  // Static so that the returned reference outlives the call when the name is unknown.
  static const std::vector<std::string> kNone;
  const auto found = positionals_.find(name);
  return found == positionals_.end() ? kNone : found->second;
}

std::string ArgumentParser::Option::metavar() const { return upper_snake(name); }

ArgumentParser::ArgumentParser(std::string program, std::string description)
    : program_(std::move(program)), description_(std::move(description)) {
  // Help is registered like any other flag, so it also takes part in prefix matching.
  options_.push_back({"help", "Show this help message and exit.", Kind::Flag, std::nullopt, false});
}

void ArgumentParser::add_positional(const std::string& name, const std::string& help, Count count) {
  positionals_.push_back({name, help, count});
}

void ArgumentParser::add_text_option(const std::string& name, const std::string& help,
                                     std::optional<std::string> default_value, bool required) {
  options_.push_back({name, help, Kind::Text, std::move(default_value), required});
}

void ArgumentParser::add_number_option(const std::string& name, const std::string& help,
                                       double default_value) {
  // The default is kept as text, so defaults and typed values share one map and the help can print
  // it as it stands.
  options_.push_back({name, help, Kind::Number, foundation::json_text::format_double(default_value), false});
}

void ArgumentParser::add_flag(const std::string& name, const std::string& help) {
  options_.push_back({name, help, Kind::Flag, std::nullopt, false});
}

// An exact name wins even when it is also the prefix of another: with "shot" and "shot-window",
// "shot" finds the first, "shot-w" the second, and "sho" throws as ambiguous. The pointer refers
// into options_, so it does not survive adding another option.
const ArgumentParser::Option* ArgumentParser::find_option(const std::string& long_name) const {
  std::vector<const Option*> matches;
  for (const Option& option : options_) {
    if (option.name == long_name) return &option;
    if (option.name.rfind(long_name, 0) == 0) matches.push_back(&option);
  }
  if (matches.size() > 1) {
    std::string names;
    for (const Option* option : matches) names += (names.empty() ? "--" : ", --") + option->name;
    throw ArgumentError("ambiguous option: --" + long_name + " could match " + names);
  }
  return matches.empty() ? nullptr : matches.front();
}

ParsedArguments ArgumentParser::parse(const std::vector<std::string>& arguments) const {
  ParsedArguments parsed;
  std::vector<std::string> positional_tokens;
  bool options_ended = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& token = arguments[i];
    // After "--" every token is positional, even one that starts with "-" or is a second "--".
    if (options_ended || !looks_like_option(token)) {
      positional_tokens.push_back(token);
      continue;
    }
    if (token == "--") {
      options_ended = true;
      continue;
    }
    if (token == "-h") {
      // Help ends parsing at once, before the checks for required arguments, so it works on an
      // otherwise incomplete command line.
      parsed.help_requested_ = true;
      return parsed;
    }
    if (token.rfind("--", 0) != 0) throw ArgumentError("unrecognized arguments: " + token);

    const size_t equals = token.find('=');
    // Only the first "=" splits: "--gain=-3" gives name "gain" and value "-3", and later "=" signs
    // belong to the value.
    const std::string name = token.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    // An empty name, as in "--=5", is a prefix of every option and must not reach find_option.
    const Option* option = name.empty() ? nullptr : find_option(name);
    if (option == nullptr) throw ArgumentError("unrecognized arguments: " + token);
    const std::string display = "--" + option->name;
    if (option->kind == Kind::Flag) {
      if (equals != std::string::npos) {
        throw ArgumentError("argument " + display + ": ignored explicit argument '" +
                            token.substr(equals + 1) + "'");
      }
      if (option->name == "help") {
        parsed.help_requested_ = true;
        return parsed;
      }
      parsed.flags_[option->name] = true;
      continue;
    }
    std::string value;
    // The "=" form takes its value as it is, even empty or starting with "-"; the separate form
    // takes the next token only if it does not look like an option.
    if (equals != std::string::npos) {
      value = token.substr(equals + 1);
    } else if (i + 1 < arguments.size() && !looks_like_option(arguments[i + 1])) {
      value = arguments[++i];
    } else {
      throw ArgumentError("argument " + display + ": expected one argument");
    }
    if (option->kind == Kind::Number && !parse_number(value)) {
      throw ArgumentError("argument " + display + ": invalid number value: '" + value + "'");
    }
    // Stored under the full name, so an abbreviated option reads back normally; when an option is
    // repeated, the last value wins.
    parsed.values_[option->name] = value;
  }

  std::vector<std::string> missing;
  for (const Option& option : options_) {
    // Presence decides, not content: an explicitly empty text satisfies a required option and
    // keeps the default out.
    if (parsed.values_.count(option.name)) continue;
    if (option.required) missing.push_back("--" + option.name);
    else if (option.default_value) parsed.values_[option.name] = *option.default_value;
  }
  // Positionals are served in registration order. A repeatable one takes all remaining tokens, so
  // any registered after it would be reported missing.
  size_t next = 0;
  for (const Positional& positional : positionals_) {
    std::vector<std::string>& values = parsed.positionals_[positional.name];
    if (next >= positional_tokens.size()) {
      missing.push_back(positional.name);
      continue;
    }
    if (positional.count == Count::One) {
      values.push_back(positional_tokens[next++]);
    } else {
      values.assign(positional_tokens.begin() + static_cast<std::ptrdiff_t>(next), positional_tokens.end());
      next = positional_tokens.size();
    }
  }
  // Missing arguments are reported before surplus ones, options first, all in one message.
  if (!missing.empty()) {
    std::string names;
    for (const std::string& name : missing) names += (names.empty() ? "" : ", ") + name;
    throw ArgumentError("the following arguments are required: " + names);
  }
  if (next < positional_tokens.size()) {
    std::string extra;
    for (size_t i = next; i < positional_tokens.size(); ++i) extra += (extra.empty() ? "" : " ") + positional_tokens[i];
    throw ArgumentError("unrecognized arguments: " + extra);
  }
  return parsed;
}

std::string ArgumentParser::usage() const {
  std::vector<std::string> parts{"[-h]"};
  for (const Option& option : options_) {
    if (option.name == "help") continue;
    std::string part = "--" + option.name;
    if (option.kind != Kind::Flag) part += " " + option.metavar();
    parts.push_back(option.required ? part : "[" + part + "]");
  }
  for (const Positional& positional : positionals_) {
    parts.push_back(positional.count == Count::One
                        ? positional.name
                        : positional.name + " [" + positional.name + " ...]");
  }
  const std::string head = "usage: " + program_;
  const size_t indent = head.size() + 1;
  std::string out = head;
  size_t column = head.size();
  for (const std::string& part : parts) {
    // Each part moves down whole, so an option stays beside its value name. The second condition
    // prevents a break before the first part of a line, where a long part would otherwise leave a
    // blank line.
    if (column + 1 + part.size() > kLineWidth && column > indent) {
      // Padding is one short of the indent because each part brings its own leading space; with
      // the head "usage: tool" (11 characters) that puts every line's first part at column 12.
      out += "\n" + std::string(indent - 1, ' ');
      column = indent - 1;
    }
    out += " " + part;
    column += 1 + part.size();
  }
  return out + "\n";
}

std::string ArgumentParser::help() const {
  const auto entry = [](const std::string& invocation, const std::string& help) {
    std::string line = "  " + invocation;
    if (help.empty()) return line + "\n";
    // At least two spaces must separate the name from its help: a 20-character invocation makes a
    // 22-column line and just fits, a 21-character one pushes the help to the next line.
    if (line.size() + 2 > kHelpColumn) {
      line += "\n" + std::string(kHelpColumn, ' ');
    } else {
      line += std::string(kHelpColumn - line.size(), ' ');
    }
    return line + wrap(help, kHelpColumn, kHelpColumn) + "\n";
  };
  std::string out = usage() + "\n" + wrap(description_, 0, 0) + "\n";
  if (!positionals_.empty()) {
    out += "\npositional arguments:\n";
    for (const Positional& positional : positionals_) out += entry(positional.name, positional.help);
  }
  out += "\noptions:\n";
  for (const Option& option : options_) {
    // "-h" is handled directly in parse and is not a registered name, so it has to be written out
    // here.
    std::string invocation = option.name == "help" ? "-h, --help" : "--" + option.name;
    if (option.kind != Kind::Flag) invocation += " " + option.metavar();
    std::string help = option.help;
    if (option.required) help += help.empty() ? "Required." : " Required.";
    if (option.default_value) {
      help += (help.empty() ? "(default: " : " (default: ") + *option.default_value + ")";
    }
    out += entry(invocation, help);
  }
  return out;
}

std::string ArgumentParser::error_text(const std::string& message) const {
  return usage() + program_ + ": error: " + message + "\n";
}

// An empty result means carry on with `parsed`; otherwise the caller should exit with the status:
// 2 after an error on stderr, 0 after help on stdout. On an error `parsed` keeps its earlier
// contents, since parse throws before the assignment.
std::optional<int> ArgumentParser::parse_or_exit_status(const std::vector<std::string>& arguments,
                                                        ParsedArguments& parsed) const {
  try {
    parsed = parse(arguments);
  } catch (const ArgumentError& error) {
    std::cerr << error_text(error.what()) << std::flush;
    return 2;
  }
  if (parsed.help_requested()) {
    std::cout << help() << std::flush;
    return 0;
  }
  return std::nullopt;
}

}  // namespace vezureda_dederoza
