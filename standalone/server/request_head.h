// The head of an HTTP request (request line and header fields), judged
// before the HTTP library sees it: where it ends, and whether it stays
// within the bounds the server keeps. The library reads header lines
// without limit on their number or total size and trusts any
// Content-Length; this reader is the gate in front of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmora_serve {

struct HeadLimits {
    size_t max_bytes = 32 * 1024;  // request line and fields, with their line ends
    size_t max_fields = 100;
    size_t max_request_line = 8 * 1024;  // the library's own bound on the address
    uint64_t max_body = 0;               // larger declared bodies are refused at once
};

struct HeadVerdict {
    enum class Kind { kIncomplete, kComplete, kRefused };
    Kind kind = Kind::kIncomplete;
    // kComplete: the head's bytes, up to and with the blank line that ends it.
    size_t length = 0;
    uint64_t content_length = 0;
    // kRefused: the HTTP status and a message naming the fault, never the
    // request's bytes.
    int status = 0;
    std::string reason;
};

// Judges the bytes received so far, `received` starting at the request
// line. The verdict for a prefix of a request is kIncomplete or the
// verdict for the whole request: reading can go on until it is not
// kIncomplete. Lines end in CRLF, as every client sends them; the library
// would skip a field ending in a bare LF, which this reader refuses. A body
// comes with its Content-Length: the server reads it whole before the
// library does, which a Transfer-Encoding would keep it from.
HeadVerdict JudgeRequestHead(std::string_view received, const HeadLimits& limits);

// The value of the head's first field called `name` (case-insensitively),
// without the blanks around it; empty when there is none. `head` is one
// JudgeRequestHead found complete.
std::string_view HeadField(std::string_view head, std::string_view name);

// The status line's reason phrase for the statuses JudgeRequestHead and the
// connection's own refusals use.
const char* StatusText(int status);

}  // namespace velmora_serve
