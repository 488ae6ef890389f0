/*
 * Turns command-line text into range-checked numbers and words the refusal when that fails. The
 * parsers throw through one helper, so each message has the same form, while the whole-number core
 * returns an empty optional for callers with their own wording. The Add methods wrap the parsers
 * in callbacks that CLI11 runs during parsing, and those callbacks write through the caller's
 * pointers. Beside each option they store a check that reads the same target again later, so
 * targets must outlive both the parse and the stored entries.
 */
#include "numeric_options.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <CLI/CLI.hpp>

#include "cli_error.h"

namespace velmora_driver {

namespace {

// Up to ten significant digits without trailing zeros, so 100.0 reads "100" and 0.01 reads "0.01".
std::string Number(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.10g", v);
    return text;
}

// Being noreturn lets callers go on to use a parsed value after a failed check has been sent here.
[[noreturn]] void Refuse(const std::string& option, const std::string& accepted,
                         const std::string& text) {
    throw UsageError(option, "expected " + accepted + ", got '" + text + "'");
}

// The name messages use: the long name ("--threads" of "-t,--threads").
std::string LongName(const std::string& names) {
    std::string best;
    size_t at = 0;
    // For "-t,--threads" the first pass takes "-t" and the second replaces it with "--threads".
    // After the last name `at` is size + 1, which ends the loop. With several long names the last
    // one wins; with none, the first name stays.
    while (at <= names.size()) {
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

std::string DescribeRange(const WholeRange& r) {
    if (r.accepted) return r.accepted;
    return "a whole number from " + std::to_string(r.min) + " to " + std::to_string(r.max);
}

std::string DescribeRange(const RealRange& r) {
    return "a number from " + Number(r.min) + " to " + Number(r.max);
}

std::optional<long long> WholeIn(const std::string& text, const WholeRange& range) {
    // A sign is skipped here and applied at the end. Empty text or a lone sign leaves no digits
    // and is refused below, so text[0] is there to read when the sign is applied.
    size_t at = text.size() > 0 && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    const size_t digits = text.size() - at;
    // 18 digits cannot overflow a long long; every range is far inside it.
    if (digits == 0 || digits > 18) return std::nullopt;
    long long v = 0;
    for (; at < text.size(); ++at) {
        if (text[at] < '0' || text[at] > '9') return std::nullopt;
        v = v * 10 + (text[at] - '0');
    }
    if (text[0] == '-') v = -v;
    if (v < range.min || v > range.max) return std::nullopt;
    return v;
}

long long ParseWhole(const std::string& option, const std::string& text, const WholeRange& range) {
    const std::optional<long long> v = WholeIn(text, range);
    // Refuse does not return, so the optional holds a value when it is read below.
    if (!v) Refuse(option, DescribeRange(range), text);
    return *v;
}

double ParseReal(const std::string& option, const std::string& text, const RealRange& range) {
    // strtod also reads leading spaces, hexadecimal, "inf" and "nan".
    const bool plain =
        !text.empty() && text.find_first_not_of("0123456789+-.eE") == std::string::npos;
    if (!plain) Refuse(option, DescribeRange(range), text);
    // strtod sets errno on failure but does not clear it on success, so an old ERANGE would refuse
    // a good value.
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // The character filter still lets through text such as "1e" or "1-2"; strtod stops early there
    // and the end check refuses it. ERANGE catches magnitudes a double cannot hold, such as 1e999.
    if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(v) ||
        !(v >= range.min && v <= range.max))
        Refuse(option, DescribeRange(range), text);
    return v;
}

void ParseWholePair(const std::string& option, const std::string& text, const std::string& shape,
                    const std::string& separators, const WholeRange& range, int* first,
                    int* second, const std::string& hint) {
    const std::string accepted = shape + ", each " + DescribeRange(range);
    // The cut is at the first separator, so "3,4,5" leaves "4,5" for the second number, which is
    // then refused as not whole.
    const size_t cut = text.find_first_of(separators);
    if (cut == std::string::npos) Refuse(option, accepted, text);
    // A refusal of one half is caught and reworded, so the user sees the whole text and the
    // expected shape. The first target may already be written when the second half is refused. The
    // casts need a range that fits an int.
    try {
        *first = int(ParseWhole(option, text.substr(0, cut), range));
        *second = int(ParseWhole(option, text.substr(cut + 1), range));
    } catch (const CliError&) {
        if (hint.empty()) Refuse(option, accepted, text);
        throw UsageError(option, "expected " + accepted + ", got '" + text + "'; " + hint);
    }
}

CLI::Option* NumericOptions::Add(CLI::App* app, const std::string& names, int* target,
                                 WholeRange range, const std::string& help) {
    const std::string name = LongName(names);
    // The lambda copies the name, range and target pointer, because it runs during parsing, after
    // this method has returned.
    CLI::Option* option = app->add_option_function<std::string>(
        names, [=](const std::string& text) { *target = int(ParseWhole(name, text, range)); },
        help);
    option->type_name(TypeName(range));
    // An option that was not given passes, so a default may lie outside the range, for instance -1
    // as a mark for unset.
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
    option->type_name(Number(range.min) + ".." + Number(range.max));
    // A given option must also have filled the optional; the has_value test comes first because
    // the later ones dereference it.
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
    // The type name shows the shape here, which is why the range is added to the help text
    // instead.
    option->type_name(shape);
    entries_.push_back({option, [=] {
                            return option->count() == 0 ||
                                   (*first >= range.min && *first <= range.max &&
                                    *second >= range.min && *second <= range.max);
                        }});
    return option;
}

}  // namespace velmora_driver
