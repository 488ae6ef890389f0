/*
 * Defines number options as text options whose CLI11 callbacks do the parsing, so a refusal can
 * name the option and its range. Each definition also stores a check that reads the target again
 * after the parse. Callbacks and checks hold copies of the target pointers, so the targets must
 * outlive the app's parse and the use of Entries.
 */
#include "numeric_options.h"

#include <algorithm>
#include <cmath>

#include <CLI/CLI.hpp>

namespace velmora_command_line {

using namespace velmora_driver;

namespace {

// The name messages use: the long name ("--threads" of "-t,--threads").
std::string LongName(const std::string& names) {
    // For "-t,--threads" the first piece, "-t", fills the empty best, then "--threads" replaces
    // it. Without a long name the first piece stays; with several, the last long one wins.
    std::string best;
    size_t at = 0;
    while (at <= names.size()) {
        // Past the last comma find gives npos; held to the size, it sets at to size + 1 and ends
        // the loop.
        const size_t comma = std::min(names.find(',', at), names.size());
        const std::string name = names.substr(at, comma - at);
        if (best.empty() || name.rfind("--", 0) == 0) best = name;
        at = comma + 1;
    }
    return best;
}

// "0..1024" beside the option in the help.
std::string TypeName(const WholeRange& r) {
    return r.accepted ? r.accepted : std::to_string(r.min) + ".." + std::to_string(r.max);
}

}  // namespace

CLI::Option* NumericOptions::Add(CLI::App* app, const std::string& names, int* target,
                                 WholeRange range, const std::string& help) {
    const std::string name = LongName(names);
    CLI::Option* option = app->add_option_function<std::string>(
        names, [=](const std::string& text) { *target = int(ParseWhole(name, text, range)); }, help);
    option->type_name(TypeName(range));
    // An option not given passes whatever its target holds, so a default may lie outside the
    // range.
    entries_.push_back({option, [=] {
                            return option->count() == 0 ||
                                   (*target >= range.min && *target <= range.max);
                        }});
    return option;
}

CLI::Option* NumericOptions::Add(CLI::App* app, const std::string& names,
                                 std::optional<double>* target, RealRange range,
                                 const std::string& help) {
    const std::string name = LongName(names);
    CLI::Option* option = app->add_option_function<std::string>(
        names, [=](const std::string& text) { *target = ParseReal(name, text, range); }, help);
    option->type_name(RangeEndText(range.min) + ".." + RangeEndText(range.max));
    // has_value must come before the reads, since dereferencing an empty optional is undefined.
    entries_.push_back({option, [=] {
                            return option->count() == 0 ||
                                   (target->has_value() && std::isfinite(**target) &&
                                    **target >= range.min && **target <= range.max);
                        }});
    return option;
}

CLI::Option* NumericOptions::AddPair(CLI::App* app, const std::string& names,
                                     const std::string& shape, const std::string& separators,
                                     int* first, int* second, WholeRange range,
                                     const std::string& help, const std::string& hint) {
    const std::string name = LongName(names);
    CLI::Option* option = app->add_option_function<std::string>(
        names,
        [=](const std::string& text) {
            ParseWholePair(name, text, shape, separators, range, first, second, hint);
        },
        help + " (each " + std::to_string(range.min) + " to " + std::to_string(range.max) + ")");
    // The shape, such as "WxH", takes the type name's place, so the range is told in the help text
    // instead.
    option->type_name(shape);
    entries_.push_back({option, [=] {
                            return option->count() == 0 ||
                                   (*first >= range.min && *first <= range.max &&
                                    *second >= range.min && *second <= range.max);
                        }});
    return option;
}

}  // namespace velmora_command_line
