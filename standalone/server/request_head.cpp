/*
 * Judges a request head from its raw bytes, one line at a time, and answers incomplete, complete
 * or refused with a status and reason. JudgeRequestHead keeps no state between calls: each call
 * scans again from the first byte, so the caller passes everything received so far, not just the
 * new part. Once a head is complete, HeadField looks up single fields in those same bytes, relying
 * on the line form already checked.
 */
#include "request_head.h"

#include <cctype>

#include "standin/user_text.h"

namespace velmora_serve {

namespace {

HeadVerdict Refused(int status, std::string reason) {
    HeadVerdict verdict;
    verdict.kind = HeadVerdict::Kind::kRefused;
    verdict.status = status;
    verdict.reason = std::move(reason);
    return verdict;
}

// RFC 9110's token characters, which a field name is made of.
bool IsTokenChar(unsigned char c) {
    if (std::isalnum(c)) return true;
    switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~': return true;
    default: return false;
    }
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// A Content-Length value: decimal digits only, as many as a 64-bit count
// holds for certain.
bool ReadLength(std::string_view text, uint64_t* length) {
    text = TrimBlanks(text);
    // Nineteen digits reach at most 9999999999999999999, below the 64-bit limit of
    // 18446744073709551615, so the loop cannot wrap. Leading zeros count towards the nineteen.
    if (text.empty() || text.size() > 19) return false;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + uint64_t(c - '0');
    }
    *length = value;
    return true;
}

// 32768 reads "32 KiB", while 1000, not a multiple of 1024, reads "1000 bytes".
std::string Bytes(uint64_t bytes) {
    return bytes % 1024 == 0 ? std::to_string(bytes / 1024) + " KiB"
                             : std::to_string(bytes) + " bytes";
}

}  // namespace

// For "GET / HTTP/1.1", "Host: a" and a blank line, each ending in CRLF, `end` goes 16, 25, 27,
// and the verdict is complete with length 27 and content_length 0.
HeadVerdict JudgeRequestHead(std::string_view received, const HeadLimits& limits) {
    size_t start = 0, fields = 0;
    bool has_length = false;
    uint64_t length = 0;
    for (size_t line = 0;; ++line) {
        const size_t newline = received.find('\n', start);
        // A line still arriving is judged by what it already holds: it can
        // only grow.
        const size_t end = newline == std::string_view::npos ? received.size() : newline + 1;
        // Of the two bounds on the request line, the one its bytes cross
        // first as they arrive is the reason, however long the line gets.
        if (line == 0 && end > limits.max_request_line && limits.max_request_line < limits.max_bytes)
            return Refused(414, "address too long");
        if (end > limits.max_bytes)
            return Refused(431, "request headers over " + Bytes(limits.max_bytes));
        // Comes after both size checks, so a line that never ends is refused once it passes a
        // bound instead of staying incomplete forever.
        if (newline == std::string_view::npos) return HeadVerdict{};

        std::string_view text = received.substr(start, newline - start);
        if (text.empty() || text.back() != '\r')
            return Refused(400, line == 0 ? "the request line must end in CRLF"
                                          : "a header line must end in CRLF");
        text.remove_suffix(1);
        start = end;
        if (line == 0) continue;
        // The blank line is tested before the field count, so it does not use up one of the
        // allowed fields. The body starts at `end`.
        if (text.empty()) {
            HeadVerdict verdict;
            verdict.kind = HeadVerdict::Kind::kComplete;
            verdict.length = end;
            verdict.content_length = length;
            return verdict;
        }

        if (++fields > limits.max_fields)
            return Refused(431, "more than " + std::to_string(limits.max_fields) + " header fields");
        // front() is valid here because the blank line has already returned.
        if (text.front() == ' ' || text.front() == '\t')
            return Refused(400, "a header line continues the one before (obsolete folding)");
        const size_t colon = text.find(':');
        if (colon == std::string_view::npos || colon == 0)
            return Refused(400, "a header line without a field name");
        const std::string_view name = text.substr(0, colon);
        // A space before the colon, as in "Host : a", is refused here, since the space is part of
        // the name.
        for (char c : name)
            if (!IsTokenChar(static_cast<unsigned char>(c)))
                return Refused(
                    400,
                    "a header field name holding a space or another character names cannot hold");
        const std::string lower_name = standin::Lower(std::string(name));
        if (lower_name == "transfer-encoding")
            return Refused(411, "a request body needs a Content-Length, not a Transfer-Encoding");
        if (lower_name != "content-length") continue;

        uint64_t value = 0;
        if (!ReadLength(text.substr(colon + 1), &value))
            return Refused(400, "Content-Length is not a byte count");
        // Repeated fields with the same number pass; only differing ones are refused.
        if (has_length && value != length) return Refused(400, "two different Content-Length fields");
        if (value > limits.max_body)
            return Refused(413, "request body over " + Bytes(limits.max_body));
        has_length = true;
        length = value;
    }
}

std::string_view HeadField(std::string_view head, std::string_view name) {
    // Starting at the first line end skips the request line, which could itself hold a colon.
    size_t start = head.find('\n');
    while (start != std::string_view::npos && start + 1 < head.size()) {
        ++start;
        const size_t end = head.find('\n', start);
        const std::string_view line =
            head.substr(start, (end == std::string_view::npos ? head.size() : end) - start);
        const size_t colon = line.find(':');
        // Comparing lengths first keeps name[k] within range in the loop below.
        if (colon == name.size()) {
            bool same = true;
            for (size_t k = 0; k < colon && same; ++k)
                same = std::tolower(static_cast<unsigned char>(line[k])) ==
                       std::tolower(static_cast<unsigned char>(name[k]));
            if (same) {
                std::string_view value = line.substr(colon + 1);
                // The line was cut at the LF, so its CR is still there, and TrimBlanks strips only
                // spaces and tabs. The returned view points into `head` and is valid only as long
                // as those bytes are.
                if (!value.empty() && value.back() == '\r') value.remove_suffix(1);
                return TrimBlanks(value);
            }
        }
        start = end;
    }
    return {};
}

const char* StatusText(int status) {
    switch (status) {
    case 400: return "Bad Request";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    default: return "Error";
    }
}

}  // namespace velmora_serve
