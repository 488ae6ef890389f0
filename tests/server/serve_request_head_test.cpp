// The gate in front of the HTTP library: where a request's head ends, and
// which heads are refused before the library reads them.
#include <gtest/gtest.h>

#include <string>

#include "request_head.h"

using velmora_serve::HeadField;
using velmora_serve::HeadLimits;
using velmora_serve::HeadVerdict;
using velmora_serve::JudgeRequestHead;
using Kind = HeadVerdict::Kind;

namespace {

// Bounds low enough for short strings to reach, yet wide enough for kLine, whose request line is
// 22 bytes without its CRLF against the 40 allowed. The cases below depend on these numbers, in
// their lengths and in texts such as "over 200 bytes" and "more than 4 header fields", so changing
// one means recounting them.
HeadLimits SmallLimits() {
    HeadLimits limits;
    limits.max_bytes = 200;
    limits.max_fields = 4;
    limits.max_request_line = 40;
    limits.max_body = 1000;
    return limits;
}

// 24 bytes with its CRLF, counted in the length of each complete case: with "Host: a" and two
// CRLFs that is 24 + 7 + 4 = 35.
const std::string kLine = "POST /api/set HTTP/1.1\r\n";

// Each field takes 8 bytes while its index has one digit, so Fields(4) after kLine and before the
// blank line gives 24 + 32 + 2 = 58. The blank line is left to the caller.
std::string Fields(int n) {
    std::string fields;
    for (int k = 0; k < n; ++k) fields += "X-" + std::to_string(k) + ": v\r\n";
    return fields;
}

// The bounds are inclusive, which pairs of neighbouring cases pin down: 200 bytes and 4 fields
// pass, 201 bytes and 5 fields are refused.
TEST(RequestHead, EndsAtTheBlankLineOrIsRefusedWithItsReason) {
    struct Case {
        const char* what;
        std::string bytes;
        Kind kind;
        // Counts up to and including the blank line, never the body: 45 in the second case,
        // although "hello" follows.
        size_t length;     // kComplete
        // The length the head declares, whether or not the body has arrived: 7 is expected in a
        // case with no body bytes at all.
        uint64_t body;     // kComplete
        int status;        // kRefused
        // Only a part of the reason, so the rest of its wording may change freely.
        const char* says;  // kRefused
    } cases[] = {
        {"a plain head", kLine + "Host: a\r\n\r\n", Kind::kComplete, 35, 0, 0, ""},
        {"a body after it", kLine + "Content-Length: 5\r\n\r\nhello", Kind::kComplete, 45, 5, 0, ""},
        {"length with blanks, any case", kLine + "content-LENGTH:  7 \t\r\n\r\n", Kind::kComplete, 48,
         7, 0, ""},
        {"two equal lengths", kLine + "Content-Length: 2\r\nContent-Length: 2\r\n\r\n",
         Kind::kComplete, 64, 2, 0, ""},
        {"as many fields as allowed", kLine + Fields(4) + "\r\n", Kind::kComplete, 58, 0, 0, ""},
        {"exactly the bytes allowed", kLine + "X: " + std::string(169, 'a') + "\r\n\r\n",
         Kind::kComplete, 200, 0, 0, ""},
        {"no blank line yet", kLine + "Host: a\r\n", Kind::kIncomplete, 0, 0, 0, ""},
        {"a field cut short", kLine + "Host: a", Kind::kIncomplete, 0, 0, 0, ""},
        {"nothing", "", Kind::kIncomplete, 0, 0, 0, ""},
        {"one field too many", kLine + Fields(5) + "\r\n", Kind::kRefused, 0, 0, 431,
         "more than 4 header fields"},
        {"one byte too many", kLine + "X: " + std::string(170, 'a') + "\r\n\r\n", Kind::kRefused, 0,
         0, 431, "over 200 bytes"},
        {"a field that never ends", kLine + "X: " + std::string(400, 'a'), Kind::kRefused, 0, 0, 431,
         "headers over"},
        {"a long address", "GET /" + std::string(40, 'a') + " HTTP/1.1\r\n\r\n", Kind::kRefused, 0, 0,
         414, "address"},
        {"a bare LF", kLine + "Host: a\n\r\n", Kind::kRefused, 0, 0, 400, "CRLF"},
        {"a request line with a bare LF", "GET / HTTP/1.1\n\r\n", Kind::kRefused, 0, 0, 400, "CRLF"},
        {"folding", kLine + "X: a\r\n b\r\n\r\n", Kind::kRefused, 0, 0, 400, "folding"},
        {"no colon", kLine + "Host a\r\n\r\n", Kind::kRefused, 0, 0, 400, "without a field name"},
        {"no name", kLine + ": a\r\n\r\n", Kind::kRefused, 0, 0, 400, "without a field name"},
        {"a space in the name", kLine + "Content-Length : 5\r\n\r\n", Kind::kRefused, 0, 0, 400,
         "field name"},
        {"a length with letters", kLine + "Content-Length: 5x\r\n\r\n", Kind::kRefused, 0, 0, 400,
         "Content-Length"},
        {"a negative length", kLine + "Content-Length: -1\r\n\r\n", Kind::kRefused, 0, 0, 400,
         "Content-Length"},
        {"a signed length", kLine + "Content-Length: +5\r\n\r\n", Kind::kRefused, 0, 0, 400,
         "Content-Length"},
        {"an empty length", kLine + "Content-Length:\r\n\r\n", Kind::kRefused, 0, 0, 400,
         "Content-Length"},
        {"a list of lengths", kLine + "Content-Length: 5, 5\r\n\r\n", Kind::kRefused, 0, 0, 400,
         "Content-Length"},
        {"a length past 64 bits", kLine + "Content-Length: 99999999999999999999\r\n\r\n",
         Kind::kRefused, 0, 0, 400, "Content-Length"},
        {"two lengths", kLine + "Content-Length: 2\r\nContent-Length: 3\r\n\r\n", Kind::kRefused, 0,
         0, 400, "two different"},
        {"a body over the bound", kLine + "Content-Length: 1001\r\n\r\n", Kind::kRefused, 0, 0, 413,
         "request body over"},
        // The server reads a body whole by its length before the library
        // sees the request; a chunked one it could not.
        {"a chunked body", kLine + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
         Kind::kRefused, 0, 0, 411, "Content-Length"},
        {"a transfer coding beside a length",
         kLine + "Content-Length: 5\r\ntransfer-encoding: gzip\r\n\r\n", Kind::kRefused, 0, 0, 411,
         "Transfer-Encoding"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HeadVerdict v = JudgeRequestHead(c.bytes, SmallLimits());
        // An assertion rather than an expectation: the fields checked next mean something only for
        // the expected kind. A failure here ends the test, leaving the later cases unrun.
        ASSERT_EQ(v.kind, c.kind) << v.reason;
        if (c.kind == Kind::kComplete) {
            EXPECT_EQ(v.length, c.length);
            EXPECT_EQ(v.content_length, c.body);
        }
        if (c.kind == Kind::kRefused) {
            // The status tells the causes apart: 431 for too many bytes or fields, 414 for the
            // address, 413 for the body's size, 411 for a transfer coding and 400 for a malformed
            // head.
            EXPECT_EQ(v.status, c.status);
            EXPECT_NE(v.reason.find(c.says), std::string::npos) << v.reason;
        }
        // However the bytes arrive, reading stops with this verdict and no
        // other.
        for (size_t cut = 0; cut < c.bytes.size(); ++cut) {
            // Each prefix is judged from scratch, as if only that many bytes had arrived. The
            // whole string is left out, being v itself.
            const HeadVerdict part = JudgeRequestHead(c.bytes.substr(0, cut), SmallLimits());
            // Reading on is right at any cut. Where the whole case is incomplete, every prefix has
            // to be incomplete too, or the comparisons below fail.
            if (part.kind == Kind::kIncomplete) continue;
            // A refusal may come before the blank line, as with the field that never ends, but
            // then it has to be the final one.
            EXPECT_EQ(part.kind, v.kind) << "after " << cut << " bytes";
            EXPECT_EQ(part.status, v.status) << "after " << cut << " bytes";
            // With "hello" behind the head, cuts 45 to 49 are already complete and must all give
            // 45.
            EXPECT_EQ(part.length, v.length) << "after " << cut << " bytes";
        }
    }
}

TEST(RequestHead, AFieldIsFoundByItsNameInAnyCaseWithoutItsBlanks) {
    // The token field comes twice, in different case and with different values, so finding "abc"
    // shows that the first one wins and that blanks and tabs on both sides are dropped.
    const std::string head = kLine + "Host: a\r\nx-velmora-token: \t abc \r\nCookie:k=v\r\n" +
                             "X-Velmora-Token: second\r\n\r\n";
    EXPECT_EQ(HeadField(head, "X-Velmora-Token"), "abc");
    EXPECT_EQ(HeadField(head, "cookie"), "k=v");
    EXPECT_EQ(HeadField(head, "Host"), "a");
    // The whole name has to match: "Hos" is only the start of "Host". A field that is not there
    // gives an empty string.
    EXPECT_EQ(HeadField(head, "Hos"), "");
    EXPECT_EQ(HeadField(head, "X-Velmora"), "");
    // The request line is no field, whatever it holds.
    EXPECT_EQ(HeadField("Cookie: /x HTTP/1.1\r\n\r\n", "Cookie"), "");
}

TEST(RequestHead, RefusalsNameNoByteOfTheRequest) {
    // Two bytes outside printable ASCII and a word easy to search for, so that an echo of either
    // part shows up in the reason.
    const std::string odd = "\xff\x01<script>";
    // Each head puts the odd bytes in another place: a length, a line without a colon, a field
    // name, and a request line of 5 + 10 + 60 + 9 = 84 bytes, over the 40 allowed.
    const std::string heads[] = {
        kLine + "Content-Length: " + odd + "\r\n\r\n",
        kLine + odd + "\r\n\r\n",
        kLine + "X" + odd + ": 1\r\n\r\n",
        "GET /" + odd + std::string(60, 'a') + " HTTP/1.1\r\n\r\n",
    };
    for (const std::string& head : heads) {
        const HeadVerdict v = JudgeRequestHead(head, SmallLimits());
        ASSERT_EQ(v.kind, Kind::kRefused);
        // The byte 0xff fails this whether char is signed or not: it is then either below the
        // blank or above the tilde.
        for (char c : v.reason) EXPECT_TRUE(c >= ' ' && c <= '~') << v.reason;
        // The range check alone would let the word through, since its letters are printable.
        EXPECT_EQ(v.reason.find("script"), std::string::npos) << v.reason;
    }
}

}  // namespace
