// The ranges the numbers a user gives have, and the one way each is read:
// a value that is not a number, not finite or outside its range is refused
// naming the range ("--threads: expected a whole number from 0 to 1024, got
// '70000'").
#pragma once

#include <optional>
#include <string>

namespace velmora_driver {

struct WholeRange {
    long long min;
    long long max;
    // What the user is told is accepted when it is not the whole range
    // ("8 or 32"); the range still bounds the parse.
    const char* accepted = nullptr;
};

struct RealRange {
    double min;
    double max;
};

// "a whole number from 0 to 1024", "8 or 32", "a number from 0.01 to 100".
std::string DescribeRange(const WholeRange& range);
std::string DescribeRange(const RealRange& range);

// Decimal digits with an optional sign, nothing else (no spaces, no
// exponent, no hexadecimal). Throws a usage error naming `option`.
long long ParseWhole(const std::string& option, const std::string& text, const WholeRange& range);
// The same rule for a front end that words its own refusal (a request's
// query): nothing when `text` is not one of the range's whole numbers.
std::optional<long long> WholeIn(const std::string& text, const WholeRange& range);
// A decimal number, with an optional exponent; never infinite or NaN.
double ParseReal(const std::string& option, const std::string& text, const RealRange& range);
// Two whole numbers with one of `separators` between them, as `shape`
// shows them to the user ("X,Y"; "WxH" with separators "xX"). `hint`, when
// given, follows the refusal.
void ParseWholePair(const std::string& option, const std::string& text, const std::string& shape,
                    const std::string& separators, const WholeRange& range, int* first, int* second,
                    const std::string& hint = "");

// "%.10g": a real range's ends as messages and help show them.
std::string RangeEndText(double v);

}  // namespace velmora_driver
