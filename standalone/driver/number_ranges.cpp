/*
 * Turns option text into numbers and refuses whatever falls outside a range, with one wording for
 * every refusal. WholeIn does the reading of whole numbers and returns nothing on failure;
 * ParseWhole turns that into a usage error, and ParseWholePair applies ParseWhole to each half of
 * a split text. ParseReal reads through strtod behind a character filter.
 */
#include "number_ranges.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "driver_error.h"

namespace velmora_driver {

namespace {

[[noreturn]] void Refuse(const std::string& option, const std::string& accepted,
                         const std::string& text) {
    throw UsageError(option, "expected " + accepted + ", got '" + text + "'");
}

}  // namespace

std::string RangeEndText(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.10g", v);
    return text;
}

std::string DescribeRange(const WholeRange& r) {
    if (r.accepted) return r.accepted;
    return "a whole number from " + std::to_string(r.min) + " to " + std::to_string(r.max);
}

std::string DescribeRange(const RealRange& r) {
    return "a number from " + RangeEndText(r.min) + " to " + RangeEndText(r.max);
}

std::optional<long long> WholeIn(const std::string& text, const WholeRange& range) {
    size_t at = text.size() > 0 && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    // A lone sign leaves zero digits and is refused like empty text.
    const size_t digits = text.size() - at;
    // 18 digits cannot overflow a long long; every range is far inside it.
    if (digits == 0 || digits > 18) return std::nullopt;
    long long v = 0;
    for (; at < text.size(); ++at) {
        if (text[at] < '0' || text[at] > '9') return std::nullopt;
        v = v * 10 + (text[at] - '0');
    }
    if (text[0] == '-') v = -v;
    // Only the bounds count here: with 8 to 32 described as "8 or 32", 16 still passes.
    if (v < range.min || v > range.max) return std::nullopt;
    return v;
}

long long ParseWhole(const std::string& option, const std::string& text, const WholeRange& range) {
    const std::optional<long long> v = WholeIn(text, range);
    if (!v) Refuse(option, DescribeRange(range), text);
    return *v;
}

double ParseReal(const std::string& option, const std::string& text, const RealRange& range) {
    // strtod also reads leading spaces, hexadecimal, "inf" and "nan".
    const bool plain = !text.empty() &&
                       text.find_first_not_of("0123456789+-.eE") == std::string::npos;
    if (!plain) Refuse(option, DescribeRange(range), text);
    // strtod sets errno on failure but does not clear it on success, so an older ERANGE would
    // refuse a good number.
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // The filter lets "1-2" through, but strtod stops at the '-', short of the end; "1e999" is
    // caught by ERANGE.
    if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(v) ||
        !(v >= range.min && v <= range.max))
        Refuse(option, DescribeRange(range), text);
    return v;
}

// The range must fit an int, as both results are narrowed to one. When the second half is refused,
// *first has already been written.
void ParseWholePair(const std::string& option, const std::string& text, const std::string& shape,
                    const std::string& separators, const WholeRange& range, int* first, int* second,
                    const std::string& hint) {
    const std::string accepted = shape + ", each " + DescribeRange(range);
    // The cut is at the first separator, so "3,4,5" leaves "4,5", which ParseWhole refuses.
    const size_t cut = text.find_first_of(separators);
    if (cut == std::string::npos) Refuse(option, accepted, text);
    try {
        *first = int(ParseWhole(option, text.substr(0, cut), range));
        *second = int(ParseWhole(option, text.substr(cut + 1), range));
    } catch (const DriverError&) {
        // The error for one half is replaced by one that quotes the whole text.
        if (hint.empty()) Refuse(option, accepted, text);
        throw UsageError(option, "expected " + accepted + ", got '" + text + "'; " + hint);
    }
}

}  // namespace velmora_driver
