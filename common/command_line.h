// A tool's options in the GNU forms, through getopt_long: --name=value and
// --name value, -j4 and -j 4, short options bundled (-qo -), -- ending the
// options, options and operands in any order, and a long name shortened to
// any unambiguous start (--pa for --pages).
#ifndef PAGEHIT_COMMON_COMMAND_LINE_H
#define PAGEHIT_COMMON_COMMAND_LINE_H

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

// A command line the tool cannot follow: one line on standard error, status 1.
class UsageError : public std::runtime_error
{
public:
  using std::runtime_error::runtime_error;
};

struct CommandOption
{
  const char* name = nullptr; // the long name without "--", or null
  char letter = 0;            // the short name, or 0
  // For an option that takes a value, what it needs, as the message for a
  // missing one says it: "--from needs " + needs. Null for one that takes none.
  const char* needs = nullptr;
  // Called for each time the option is given, with its value (null for an
  // option without one); throws UsageError for a bad value.
  std::function<void(const char* value)> take;
};

// Calls each given option's take, in the order given, and returns the
// operands, in order. Throws UsageError for an unknown option, an option
// without the value it needs, or with a value it does not take.
std::vector<std::string> ParseCommandLine(int argc,
                                          char** argv,
                                          const std::vector<CommandOption>& options);

#endif
