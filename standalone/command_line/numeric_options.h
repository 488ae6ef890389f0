// Every number a command takes on its command line is read here. Each option
// states its range once; a value that is not a number, not finite or outside
// the range is a usage error naming the range ("--threads: expected a whole
// number from 0 to 1024, got '70000'"). The range also shows in the help.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "driver/number_ranges.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace velmora_command_line {

using velmora_driver::RealRange;
using velmora_driver::WholeRange;

// The numeric options of a command line. Each Add defines a CLI11 option
// whose value is checked as it is parsed (the usage error is thrown out of
// CLI::App::parse as a DriverError) and remembers it, so that tests and the fuzz target can
// check every number the command line accepted against its range.
class NumericOptions {
public:
    CLI::Option* Add(CLI::App* app, const std::string& names, int* target, WholeRange range,
                     const std::string& help);
    CLI::Option* Add(CLI::App* app, const std::string& names, std::optional<double>* target,
                     RealRange range, const std::string& help);
    // Pairs such as "X,Y": each of the two in `range`; `hint` follows the
    // refusal of a pair that is not, for a mistake the option invites.
    CLI::Option* AddPair(CLI::App* app, const std::string& names, const std::string& shape,
                         const std::string& separators, int* first, int* second, WholeRange range,
                         const std::string& help, const std::string& hint = "");

    struct Entry {
        CLI::Option* option;
        // True when the option was not given or its value lies in its range.
        std::function<bool()> value_in_range;
    };
    const std::vector<Entry>& Entries() const { return entries_; }

private:
    std::vector<Entry> entries_;
};

}  // namespace velmora_command_line
