#include "common/command_line.h"

#include "common/quoted.h"

#include <cstring>
#include <string_view>

#include <getopt.h>

namespace {

// getopt_long's value for option i: its letter, or one above any byte.
int OptionValue(const CommandOption& option, std::size_t i)
{
  return option.letter != 0 ? static_cast<unsigned char>(option.letter) : 256 + static_cast<int>(i);
}

// The option as the user wrote it, long or short.
std::string Written(const CommandOption& option, std::string_view arg)
{
  if (option.name != nullptr && (option.letter == 0 || arg.substr(0, 2) == "--")) {
    return std::string("--") + option.name;
  }
  return std::string("-") + option.letter;
}

} // namespace

std::vector<std::string> ParseCommandLine(int argc,
                                          char** argv,
                                          const std::vector<CommandOption>& options)
{
  // A leading ':' tells a missing value apart from an unknown option.
  std::string letters = ":";
  std::vector<option> longOptions;
  for (std::size_t i = 0; i < options.size(); ++i) {
    const CommandOption& option = options[i];
    if (option.letter != 0) {
      letters += option.letter;
      letters += option.needs != nullptr ? ":" : "";
    }
    if (option.name != nullptr) {
      longOptions.push_back({ option.name,
                              option.needs != nullptr ? required_argument : no_argument,
                              nullptr,
                              OptionValue(option, i) });
    }
  }
  longOptions.push_back({ nullptr, 0, nullptr, 0 });

  auto find = [&](int value) -> const CommandOption* {
    for (std::size_t i = 0; i < options.size(); ++i) {
      if (OptionValue(options[i], i) == value) {
        return &options[i];
      }
    }
    return nullptr;
  };
  opterr = 0;
  // 0, not 1: glibc then also forgets where it stood in an earlier command
  // line, such as inside a bundle of short options that ended in an error.
  optind = 0;
  for (;;) {
    const int value = getopt_long(argc, argv, letters.c_str(), longOptions.data(), nullptr);
    if (value == -1) {
      break;
    }
    // What getopt_long has just read: the option, or the option and its value.
    const std::string_view arg = argv[optind - 1];
    if (value == ':') {
      const CommandOption& option = *find(optopt);
      throw UsageError(Written(option, arg) + " needs " + option.needs);
    }
    if (value == '?') {
      // A known option here was given a value that it does not take.
      if (const CommandOption* option = optopt != 0 ? find(optopt) : nullptr) {
        throw UsageError(Written(*option, arg) + " takes no value (see --help)");
      }
      // A long option is named without its value, unless nothing but the
      // value follows "--" (as in "--=x").
      const std::string_view name = arg.substr(0, arg.find('='));
      const std::string unknown = optopt != 0 ? std::string("-") + static_cast<char>(optopt)
                                              : std::string(name == "--" ? arg : name);
      throw UsageError("unknown option " + Quoted(unknown) + " (see --help)");
    }
    find(value)->take(optarg);
  }
  return { argv + optind, argv + argc };
}
