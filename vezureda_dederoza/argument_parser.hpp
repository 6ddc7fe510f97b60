#pragma once
// A small command-line parser with the usual conventions, shared by the program's commands:
// options and positionals in any order, "--name=value" or "--name value", long options shortened
// to any unambiguous prefix, "--" ending the options, -h/--help printing the help text.
// Values that look like negative numbers ("-23", "-0.5") are taken as values, not options.

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vezureda_dederoza {

// A command-line syntax error; the command prints the usage line and this message and exits 2.
class ArgumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ParsedArguments {
 public:
  bool help_requested() const { return help_requested_; }
  bool flag(const std::string& name) const;
  // The option's text value, its default when not given; absent when neither exists.
  std::optional<std::string> text(const std::string& name) const;
  // The option's number value (options declared as numbers are checked while parsing).
  double number(const std::string& name) const;
  const std::vector<std::string>& positionals(const std::string& name) const;

 private:
  friend class ArgumentParser;
  bool help_requested_ = false;
  std::map<std::string, std::string> values_;
  std::map<std::string, bool> flags_;
  std::map<std::string, std::vector<std::string>> positionals_;
};

class ArgumentParser {
 public:
  enum class Count { One, OneOrMore };

  // `program` is what the usage line names, for example "vuzudera-zodezo --run-export".
  ArgumentParser(std::string program, std::string description);

  // Names are given without dashes ("output-directory"); values are looked up by that name.
  void add_positional(const std::string& name, const std::string& help, Count count);
  void add_text_option(const std::string& name, const std::string& help,
                       std::optional<std::string> default_value = std::nullopt,
                       bool required = false);
  void add_number_option(const std::string& name, const std::string& help, double default_value);
  void add_flag(const std::string& name, const std::string& help);

  // Throws ArgumentError on a syntax error. A help option stops parsing at once and returns a
  // result with help_requested() set.
  ParsedArguments parse(const std::vector<std::string>& arguments) const;

  std::string usage() const;  // "usage: ..." wrapped, ending with a line feed
  std::string help() const;   // usage, description and the help of every argument
  // The usage line followed by "{program}: error: {message}", ending with a line feed.
  std::string error_text(const std::string& message) const;

  // What a command does before its own work: on a syntax error prints error_text to standard
  // error and returns 2; on a help option prints help() to standard output and returns 0;
  // otherwise fills `parsed` and returns nothing, and the command goes on.
  std::optional<int> parse_or_exit_status(const std::vector<std::string>& arguments, ParsedArguments& parsed) const;

 private:
  enum class Kind { Flag, Text, Number };
  struct Option {
    std::string name;
    std::string help;
    Kind kind;
    std::optional<std::string> default_value;
    bool required = false;
    std::string metavar() const;
  };
  struct Positional {
    std::string name;
    std::string help;
    Count count;
  };

  const Option* find_option(const std::string& long_name) const;

  std::string program_;
  std::string description_;
  std::vector<Option> options_;
  std::vector<Positional> positionals_;
};

// Reads a double from the whole text (surrounding spaces and a leading "+" allowed); absent when
// the text is not a finite number ("nan", "inf" and values beyond the double range included).
std::optional<double> parse_number(const std::string& text);

}  // namespace vezureda_dederoza
