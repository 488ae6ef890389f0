// The server's reading of request heads: heads of any bytes, built of the
// lines clients send and of lines no client should, judged against bounds
// of any size. However the bytes are cut as they arrive, reading must stop
// with the verdict of the whole; a head let through must be within every
// bound; a refusal must carry its status and a message free of the
// request's bytes; bytes after a verdict must not change it. A field found
// in a head let through lies within it.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <iterator>
#include <string>

#include "request_head.h"

namespace {

using velmora_serve::HeadLimits;
using velmora_serve::HeadVerdict;
using velmora_serve::JudgeRequestHead;
using Kind = HeadVerdict::Kind;

const char* const kRequestLines[] = {
    "GET / HTTP/1.1", "POST /api/set HTTP/1.1", "GET /api/frame?view=1 HTTP/1.0", "", "GET",
    " / HTTP/1.1"};
const char* const kFields[] = {"Host: 127.0.0.1:8765",
                               "Content-Length: 5",
                               "Content-Length: 0",
                               "content-length:  12 ",
                               "Content-Length: 5x",
                               "Content-Length: -1",
                               "Content-Length: 18446744073709551616",
                               "Content-Length:",
                               "Cookie: a=b",
                               " folded",
                               "\tfolded",
                               "NoColon",
                               ": empty",
                               "Bad Name: x",
                               "X-Velmora-Token: 0011",
                               "Transfer-Encoding: chunked"};
const char* const kEnds[] = {"\r\n", "\r\n", "\r\n", "\n", "\r", ""};

template <size_t N>
const char* Pick(FuzzedDataProvider& data, const char* const (&from)[N]) {
    return from[data.ConsumeIntegralInRange<size_t>(0, N - 1)];
}

std::string Head(FuzzedDataProvider& data) {
    std::string head = data.ConsumeBool() ? Pick(data, kRequestLines)
                                          : data.ConsumeRandomLengthString(64);
    head += Pick(data, kEnds);
    const int lines = data.ConsumeIntegralInRange<int>(0, 40);
    for (int k = 0; k < lines && data.remaining_bytes() > 0; ++k) {
        switch (data.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: head += data.ConsumeRandomLengthString(80); break;
        case 1: head += std::string(data.ConsumeIntegralInRange<size_t>(0, 3000), 'a'); break;
        default: head += Pick(data, kFields);
        }
        head += Pick(data, kEnds);
    }
    if (data.ConsumeBool()) head += "\r\n";
    head += data.ConsumeRemainingBytesAsString();
    return head;
}

bool Same(const HeadVerdict& a, const HeadVerdict& b) {
    return a.kind == b.kind && a.length == b.length && a.content_length == b.content_length &&
           a.status == b.status && a.reason == b.reason;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    FuzzedDataProvider data(bytes, size);
    HeadLimits limits;
    limits.max_bytes = data.ConsumeIntegralInRange<size_t>(0, 8192);
    limits.max_fields = data.ConsumeIntegralInRange<size_t>(0, 30);
    limits.max_request_line = data.ConsumeIntegralInRange<size_t>(0, 512);
    limits.max_body = data.ConsumeIntegralInRange<uint64_t>(0, 1 << 20);
    const std::string head = Head(data);

    const HeadVerdict whole = JudgeRequestHead(head, limits);
    if (whole.kind == Kind::kComplete) {
        if (whole.length > head.size() || whole.length > limits.max_bytes) std::abort();
        if (whole.content_length > limits.max_body) std::abort();
        // Every line of the head ends in CRLF and the last is empty; the
        // fields between the request line and it are within the bound.
        size_t lines = 0;
        for (size_t at = 0; at < whole.length; ++lines) {
            const size_t newline = head.find('\n', at);
            if (newline == std::string::npos || newline >= whole.length || newline == at ||
                head[newline - 1] != '\r')
                std::abort();
            at = newline + 1;
        }
        if (head.compare(whole.length - 2, 2, "\r\n") != 0 || lines < 2 ||
            lines - 2 > limits.max_fields)
            std::abort();
        // A field's value lies within its line of the head (a CR inside a
        // line is the line's, as the judge lets it through).
        const std::string_view in_head = std::string_view(head).substr(0, whole.length);
        for (const char* name : {"Cookie", "X-Velmora-Token", "Host"}) {
            const std::string_view value = velmora_serve::HeadField(in_head, name);
            if (!value.empty() && (value.data() < in_head.data() ||
                                   value.data() + value.size() > in_head.data() + in_head.size() ||
                                   value.find('\n') != std::string_view::npos))
                std::abort();
        }
    } else if (whole.kind == Kind::kRefused) {
        if (whole.status != 400 && whole.status != 411 && whole.status != 413 &&
            whole.status != 414 && whole.status != 431)
            std::abort();
        if (whole.reason.empty()) std::abort();
        for (char c : whole.reason)
            if (c < ' ' || c > '~') std::abort();
    } else if (head.size() > limits.max_bytes) {
        std::abort();  // more than the bound, still reading
    }

    // The same bytes as they arrive in pieces.
    const size_t step = head.size() > 600 ? head.size() / 97 + 1 : 1;
    for (size_t cut = 0; cut < head.size(); cut += step) {
        const HeadVerdict part = JudgeRequestHead(std::string_view(head).substr(0, cut), limits);
        if (part.kind != Kind::kIncomplete && !Same(part, whole)) std::abort();
    }
    if (whole.kind != Kind::kIncomplete &&
        !Same(JudgeRequestHead(head + "\r\n\r\nGET / HTTP/1.1\r\n", limits), whole))
        std::abort();
    return 0;
}
