// velmora serve through its HTTP API, as the page and any other client see
// it: a real server on a free loopback port, stopped by its process id.
#include <gtest/gtest.h>

#include <httplib.h>
#include <signal.h>
#include <sys/stat.h>

#include <Imath/half.h>
#include <OpenImageIO/color.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <map>
#include <optional>
#include <thread>

#include "access.h"
#include "browser_page.h"
#include "support/cli_runner.h"
#include "support/damaged_images.h"
#include "support/raw_connection.h"

using namespace velmora_test;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// A running `velmora serve`, with the address it printed.
class Server {
public:
    // Starts the server and polls its captured output for up to 60 seconds. Only a line ended by a
    // newline is taken, so a half-written address is never parsed. If the process ends first or
    // the time runs out, url_ stays empty and port_ stays 0, which Up reports as false; the caller
    // then decides whether that is a failure.
    Server(std::vector<std::string> args, const std::string& dir) {
        args.insert(args.begin(), "serve");
        process_ = std::make_unique<VelmoraProcess>(args, dir, "serve");
        const std::string out = dir + "/serve.stdout";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline && !process_->Finished()) {
            const std::string text = ReadText(out);
            const size_t end = text.find('\n');
            if (end != std::string::npos) {
                url_ = text.substr(0, end);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // http://127.0.0.1:PORT/?token=TOKEN
        const size_t colon = url_.rfind(':'), slash = url_.find('/', colon);
        // The last colon in the address is the one before the port, since the token holds hex
        // digits only. The port is the text between it and the next slash, and the token starts 7
        // characters after the start of "?token=". With an empty url_ none of the three is found
        // and nothing is parsed.
        const size_t eq = url_.find("?token=");
        if (colon != std::string::npos && slash != std::string::npos && eq != std::string::npos) {
            port_ = std::stoi(url_.substr(colon + 1, slash - colon - 1));
            token_ = url_.substr(eq + 7);
        }
    }
    ~Server() {
        // A server that never printed its address may be stuck anywhere, so
        // none is waited for without end: killed if SIGTERM has not ended it.
        if (process_ && !process_->Finished()) process_->Stop(SIGTERM, 30s);
    }

    // 32 hex digits of 4 bits each make the 128 bits the token must have.
    bool Up() const { return port_ > 0 && token_.size() == 32; }
    int Port() const { return port_; }
    const std::string& Token() const { return token_; }
    const std::string& Url() const { return url_; }
    VelmoraProcess& Process() { return *process_; }

    // A new client for every call, so requests made from several threads share no connection. The
    // long read timeout leaves room for a slow render.
    httplib::Client Client() const {
        httplib::Client client("127.0.0.1", port_);
        client.set_read_timeout(120);
        return client;
    }
    httplib::Headers Auth() const { return {{"X-Velmora-Token", token_}}; }
    // The result is empty when no answer came at all, so tests check it before they look at the
    // status.
    httplib::Result Get(const std::string& path) const { return Client().Get(path, Auth()); }
    httplib::Result Post(const std::string& path, const std::string& body) const {
        return Client().Post(path, Auth(), body, "application/json");
    }

private:
    std::unique_ptr<VelmoraProcess> process_;
    std::string url_, token_;
    int port_ = 0;
};

// The value keeps its JSON type: a number, a boolean or a text arrives at the server as just that.
std::string SetBody(const std::string& label, const json& value) {
    return json{{"label", label}, {"value", value}}.dump();
}

// The pointer leads into the array passed in and is null when no row has the label. When the array
// is a temporary, the row must be used within the same statement.
const json* Row(const json& controls, const std::string& label) {
    for (const json& row : controls)
        if (row.at("label") == label) return &row;
    return nullptr;
}

// A format=half answer as pixels, checking the size its headers give.
Pixels HalfPixels(const httplib::Result& r) {
    // Stays empty until the answer has passed the checks below, so a failed request or a body of
    // the wrong size reaches the caller as a picture that is not Valid.
    Pixels p;
    if (!r || r->status != 200) return p;
    const int width = std::stoi(r->get_header_value("X-Velmora-Width"));
    const int height = std::stoi(r->get_header_value("X-Velmora-Height"));
    // Four channels of two bytes each: a 96 by 64 frame must hold 96 * 64 * 8 = 49152 bytes.
    if (r->body.size() != size_t(width) * size_t(height) * 4 * sizeof(Imath::half)) return p;
    p.width = width;
    p.height = height;
    p.channels = 4;
    p.data.resize(size_t(width) * size_t(height) * 4);
    for (size_t i = 0; i < p.data.size(); ++i) {
        Imath::half h;
        // Copied byte by byte because the body is a character buffer with no alignment promised
        // for a half. The samples are taken in the machine's own byte order.
        std::memcpy(&h, r->body.data() + i * sizeof h, sizeof h);
        p.data[i] = float(h);
    }
    return p;
}

// The largest difference between two pictures of one size, in units of
// half-float precision at each sample's magnitude.
double HalfUlpsApart(const Pixels& a, const Pixels& b) {
    double worst = 0;
    for (size_t i = 0; i < a.data.size() && i < b.data.size(); ++i) {
        // A half has 10 fraction bits, so its step is at most the magnitude / 1024; 2^-24 is the
        // smallest step, used near zero. Around 0.5 the unit is 0.00049, and a difference of
        // 0.00024 counts as about 0.5. The second picture supplies the magnitude, so the reference
        // goes there.
        const double ulp = std::max(std::fabs(double(b.data[i])) / 1024.0, 1.0 / (1 << 24));
        worst = std::max(worst, std::fabs(double(a.data[i]) - b.data[i]) / ulp);
    }
    return worst;
}

// A linear plate as a CG render or a scan leaves it: a soft-edged disc in
// associated colour with values over 1, over transparency.
Pixels LinearPlate(int width, int height) {
    Pixels p;
    p.width = width;
    p.height = height;
    p.channels = 4;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The distance from the centre in units of the disc's radius, 0.4 of the height. Alpha
            // is 1 up to d = 0.75, 0.5 at d = 0.875 and 0 from d = 1 outwards.
            const double d = std::hypot(x - width / 2.0, y - height / 2.0) / (height * 0.4);
            const float a = float(std::clamp((1.0 - d) * 4.0, 0.0, 1.0));
            // Every colour is multiplied by alpha, as associated colour requires. Before that, red
            // climbs from 0.05 at the left towards 2.55 at the right and passes 1 at 0.38 of the
            // width.
            p.data.insert(p.data.end(), {a * (0.05f + 2.5f * float(x) / float(width)), a * 0.18f,
                                         a * (0.9f - 0.8f * float(y) / float(height)), a});
        }
    return p;
}

// Gives each test a server of its own, with the example foreground and background and all controls
// at their defaults. No change made by one test can therefore be seen by another.
class CliServeTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_.emplace(std::vector<std::string>{"-f", ExampleFile("foreground.png"), "-b",
                                                 ExampleFile("background.jpg")},
                        dir.path());
        // A fatal failure in SetUp keeps the test body from running, so the tests may rely on a
        // live server.
        ASSERT_TRUE(server_->Up()) << ReadText(dir.path() + "/serve.stderr");
    }
    Server& server() { return *server_; }

    // Declared before server_ and therefore destroyed after it: the server is stopped before its
    // folder goes.
    TempDir dir;
    // Optional so that SetUp can build it late and a test can replace it with a server started on
    // other options.
    std::optional<Server> server_;
};

TEST_F(CliServeTest, PrintsTheLoopbackAddressWithA128BitToken) {
    EXPECT_EQ(server().Url().rfind("http://127.0.0.1:", 0), 0u) << server().Url();
    // Lower-case hex digits only; the length was already checked by Up.
    EXPECT_EQ(server().Token().find_first_not_of("0123456789abcdef"), std::string::npos);
    // Another server has a token of its own.
    TempDir other_dir;
    Server other({"-f", ExampleFile("foreground.png")}, other_dir.path());
    ASSERT_TRUE(other.Up());
    EXPECT_NE(other.Token(), server().Token());
    EXPECT_NE(other.Port(), server().Port());
}

TEST_F(CliServeTest, EveryRequestNeedsTheTokenInTheHeaderOrTheCookie) {
    // The port is part of the cookie's name because browsers keep one cookie jar per host name,
    // whatever the port. Two servers on one machine would otherwise overwrite each other's token.
    const std::string cookie = "velmora_token_" + std::to_string(server().Port());
    std::string wrong = server().Token();
    // Changes one digit and keeps the token well formed, so the refusal can only come from
    // comparing the value.
    wrong[0] = wrong[0] == '0' ? '1' : '0';
    struct Case {
        const char* what;
        std::string path;
        httplib::Headers headers;
        int status;
    } cases[] = {
        {"no token", "/api/controls", {}, 403},
        {"no token, page", "/", {}, 403},
        {"no token, script", "/app.js", {}, 403},
        {"wrong header", "/api/controls", {{"X-Velmora-Token", wrong}}, 403},
        {"short header", "/api/controls", {{"X-Velmora-Token", server().Token().substr(0, 31)}}, 403},
        {"wrong cookie", "/api/controls", {{"Cookie", cookie + "=" + wrong}}, 403},
        {"another port's cookie",
         "/api/controls",
         {{"Cookie", "velmora_token_1=" + server().Token()}},
         403},
        {"header", "/api/controls", {{"X-Velmora-Token", server().Token()}}, 200},
        {"cookie", "/api/controls", {{"Cookie", "a=b; " + cookie + "=" + server().Token()}}, 200},
        {"cookie, page", "/", {{"Cookie", cookie + "=" + server().Token()}}, 200},
        {"wrong token opening", "/?token=" + wrong, {}, 403},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        httplib::Result r = server().Client().Get(c.path, c.headers);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status);
        // A refusal has to say what was lacking, not just give a status.
        if (c.status == 403) {
            EXPECT_NE(r->body.find("token"), std::string::npos) << r->body;
        }
    }

    // Opening the printed address sets the cookie and leaves the token out
    // of the address bar.
    httplib::Result opened = server().Client().Get("/?token=" + server().Token());
    // The client does not follow redirects unless told to, so the 303 and its headers are seen
    // here and not the page behind them.
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->status, 303);
    EXPECT_EQ(opened->get_header_value("Location"), "/");
    // Compared as a whole: a missing HttpOnly or SameSite would fail here just like a wrong token.
    EXPECT_EQ(opened->get_header_value("Set-Cookie"),
              cookie + "=" + server().Token() + "; HttpOnly; SameSite=Strict; Path=/");
}

TEST_F(CliServeTest, AHostHeaderNamingAnotherMachineIsRefused) {
    const std::string port = std::to_string(server().Port());
    // The token is right in every case, so the status depends on the Host header alone. The names
    // that merely start with localhost check that the whole name is compared, and those with
    // another port that the port counts too.
    struct Case {
        std::string host;
        int status;
    } cases[] = {
        {"127.0.0.1:" + port, 200},
        {"localhost:" + port, 200},
        {"LOCALHOST:" + port, 200},
        {"localhost", 200},
        {"evil.example:" + port, 403},
        {"evil.example", 403},
        {"127.0.0.1:1", 403},
        {"localhost.evil.example:" + port, 403},
        {"", 403},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        httplib::Headers headers = server().Auth();
        // Given explicitly, this takes the place of the Host header the client would add itself.
        headers.emplace("Host", c.host);
        httplib::Result r = server().Client().Get("/api/controls", headers);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status);
    }
}

TEST_F(CliServeTest, ChangesComeFromTheServersOwnPageOnlyAndAsJson) {
    const std::string port = std::to_string(server().Port());
    const std::string own = "http://127.0.0.1:" + port;
    // The browser's cookie goes with every request, whichever page sends it.
    const std::string cookie = "velmora_token_" + port + "=" + server().Token();
    struct Case {
        const char* what;
        // The headers are added to a valid cookie, so each 403 is due to where the request says it
        // comes from and each 415 to its content type.
        httplib::Headers headers;
        const char* type;
        int status;
    } cases[] = {
        {"another site's page", {{"Origin", "http://evil.com"}}, "application/json", 403},
        {"a cross-site fetch", {{"Sec-Fetch-Site", "cross-site"}}, "application/json", 403},
        {"a same-site fetch", {{"Sec-Fetch-Site", "same-site"}}, "application/json", 403},
        {"an opaque origin", {{"Origin", "null"}}, "application/json", 403},
        {"another port", {{"Origin", "http://127.0.0.1:1"}}, "application/json", 403},
        {"another scheme", {{"Origin", "https://127.0.0.1:" + port}}, "application/json", 403},
        {"own origin, cross-site",
         {{"Origin", own}, {"Sec-Fetch-Site", "cross-site"}},
         "application/json",
         403},
        {"text", {}, "text/plain", 415},
        {"a form", {{"Origin", own}}, "application/x-www-form-urlencoded", 415},
        {"the page", {{"Origin", own}, {"Sec-Fetch-Site", "same-origin"}}, "application/json", 200},
        {"the page as localhost",
         {{"Origin", "http://LOCALHOST:" + port}},
         "application/json; charset=utf-8",
         200},
        {"a program", {}, "application/json", 200},
    };
    int changes = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        httplib::Headers headers = c.headers;
        headers.emplace("Cookie", cookie);
        // Accepted cases send 11, then 12, then 13, and refused ones send 7. If a refused change
        // got through, the width read back would be 7.
        const int width = c.status == 200 ? 10 + ++changes : 7;
        httplib::Result r =
            server().Client().Post("/api/set", headers, SetBody("Wrap Width", width), c.type);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status) << r->body;
        // A refused change changed nothing.
        const json controls = json::parse(server().Get("/api/controls")->body);
        // Until the first accepted case the control must still hold its default of 100; afterwards
        // it holds the last accepted width.
        EXPECT_EQ((*Row(controls, "Wrap Width"))["value"], changes ? 10 + changes : 100);
    }
    // Nor does a click of another site's page reach the effect.
    httplib::Result r = server().Client().Post("/api/click",
                                               {{"Cookie", cookie}, {"Origin", "http://evil.com"}},
                                               "{\"label\": \"Premult Background\"}", "text/plain");
    // Both the origin and the content type are wrong in this request, and 403 rather than 415 is
    // expected: the origin is what decides.
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403);
    EXPECT_EQ((*Row(json::parse(server().Get("/api/controls")->body), "Premult Background"))["value"],
              false);
}

// The page names a refused change by its control; the command's option
// (--set) means nothing there. The reason is the command's, worded once.
TEST_F(CliServeTest, ARefusedChangeIsNamedByItsControl) {
    // Each request is well formed JSON with a valid token, so the refusal comes from the control
    // or colour space it names.
    const struct {
        std::string path, body;
        const char* error;  // how the answer's error starts
    } cases[] = {
        {"/api/set", SetBody("Left", 1),
         "Left: 'Left' is hidden in the effect controls: the effect keeps its Debug group"},
        {"/api/set", SetBody("Gamma Correction", true),
         "Gamma Correction: 'Gamma Correction' is greyed out"},
        {"/api/set", SetBody("Blend Mode", "Scren"), "Blend Mode: 'Blend Mode' takes one of: "},
        {"/api/set", SetBody("Wrap Widht", 3),
         "Wrap Widht: no control is called 'Wrap Widht'; did you mean 'Wrap Width'?"},
        {"/api/click", "{\"label\": \"View\"}", "View: 'View' is neither a button nor a checkbox"},
        {"/api/colour", R"({"layer": "background", "space": "lineer"})",
         "space: 'lineer' is not a colour space of the built-in configuration (linear, sRGB, "
         "Rec709); did you mean 'linear'?"},
        {"/api/colour", R"({"layer": "plate", "space": "linear"})",
         "layer: expected foreground or background, got 'plate'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        httplib::Result r = server().Post(c.path, c.body);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400);
        const std::string error = json::parse(r->body).value("error", "");
        // Only the start is compared, which lets the list of choices after "takes one of:" change
        // without breaking this test.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        EXPECT_EQ(error.find("--set"), std::string::npos) << error;
    }
}

// The Host rule on every address the server may be bound to, IPv6 literals
// in brackets with and without the port.
TEST(ServeHostRuleTest, AHostIsTheBoundAddressOrLocalhostWithTheServersPortOrNone) {
    // The rule is asked directly, with no server running. Port 8765 is the server's throughout, so
    // the cases differ only in the bound address and the Host value.
    struct Case {
        const char* bind;
        const char* host;
        bool allowed;
    } cases[] = {
        {"::1", "[::1]", true},
        {"::1", "[::1]:8765", true},
        {"::1", "[::1]:8766", false},
        {"::1", "[::1]:", false},
        {"::1", "::1", false},
        {"::1", "[::1", false},
        {"::1", "[::2]", false},
        {"::1", "localhost", true},
        {"::1", "127.0.0.1", false},
        {"::", "127.0.0.1:8765", true},
        {"::", "[::]", false},
        {"0.0.0.0", "localhost:8765", true},
        {"127.0.0.1", "[::1]", false},
        {"127.0.0.1", "127.0.0.1:", false},
        {"127.0.0.1", "127.0.0.1:08765", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.bind) + " " + c.host);
        // Constructed anew for each case with a fixed, well-formed token, which plays no part in
        // the answer.
        const velmora_serve::Access access("00112233445566778899aabbccddeeff", c.bind, 8765);
        EXPECT_EQ(access.HostAllowed(c.host), c.allowed);
    }
}

TEST_F(CliServeTest, BadRequestsGetTheirReasonAndTheServerKeepsServing) {
    // The says text is looked for anywhere in the answer, so it pins the reason and not the full
    // wording.
    struct Case {
        const char* what;
        std::string path;
        std::string body;
        int status;
        const char* says;
    } cases[] = {
        {"body over 64 KiB", "/api/set", std::string(64 * 1024 + 1, ' '), 413, "64 KiB"},
        {"truncated JSON", "/api/set", "{\"label\": ", 400, "bad JSON"},
        {"not JSON", "/api/click", "label=Gamma Info", 400, "bad JSON"},
        {"not an object", "/api/set", "[1, 2]", 400, "object"},
        {"no label", "/api/set", "{\"value\": 3}", 400, "label"},
        {"label not text", "/api/click", "{\"label\": 7}", 400, "label"},
        {"no value", "/api/set", "{\"label\": \"Wrap Width\"}", 400, "value"},
        {"value an object", "/api/set", SetBody("Wrap Width", json::object()), 400, "value"},
        {"unknown control", "/api/set", SetBody("Wrap Widht", 3), 400, "Wrap Widht"},
        {"out of range", "/api/set", SetBody("Wrap Width", 2001), 400, "2000"},
        {"hidden control", "/api/set", SetBody("Left", 1), 400, "hidden"},
        {"greyed control", "/api/set", SetBody("Gamma Correction", true), 400, "greyed"},
        {"not a button", "/api/click", "{\"label\": \"View\"}", 400, "View"},
        {"a number past a double", "/api/set", "{\"label\": \"Wrap Width\", \"value\": 1e400}", 400,
         "number out of range"},
        {"text that is not UTF-8", "/api/set", "{\"label\": \"Wrap \xff\xfe Width\", \"value\": 3}",
         400, "UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        httplib::Result r = server().Post(c.path, c.body);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status);
        EXPECT_NE(r->body.find(c.says), std::string::npos) << r->body;
        EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
        // JSON text must be valid UTF-8, so bytes that are not may not be copied from the request
        // into the error. Either of the two bytes anywhere in the answer fails this.
        EXPECT_EQ(r->body.find_first_of("\xff\xfe"), std::string::npos) << "echoes the request";
    }
    // Sent with a valid token, so the statuses come from the route and its parameters: 400 for a
    // bad value, 404 for an unknown path, 405 for a path that exists but takes POST.
    struct Query {
        const char* path;
        int status;
    } queries[] = {
        {"/api/frame?downsample=0", 400},  {"/api/frame?downsample=65", 400},
        {"/api/frame?downsample=2x", 400}, {"/api/frame?frame=-1", 400},
        {"/api/frame?frame=5", 400},       {"/api/frame?view=Nope", 400},
        {"/api/frame?view=(-", 400},       {"/api/frame?view=2", 400},
        {"/api/frame?view=%00", 400},      {"/api/nothing", 404},
        {"/../../etc/passwd", 404},        {"/api/set", 405},
        {"/api/frame?view=%FF%FE", 400},
    };
    for (const Query& q : queries) {
        SCOPED_TRACE(q.path);
        httplib::Result r = server().Get(q.path);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, q.status) << r->body;
        EXPECT_EQ(r->body.find_first_of("\xff\xfe"), std::string::npos) << "echoes the request";
    }
    // Refused changes changed nothing, and the server still answers.
    httplib::Result r = server().Get("/api/controls");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    // The default width: none of the refused requests above got as far as the effect, not even
    // those naming this very control.
    EXPECT_EQ((*Row(json::parse(r->body), "Wrap Width"))["value"], 100);
}

TEST_F(CliServeTest, ControlsAreWhatParamsJsonPrints) {
    // params has no background layer to pick.
    TempDir bare_dir;
    Server bare({"-f", ExampleFile("foreground.png")}, bare_dir.path());
    ASSERT_TRUE(bare.Up());
    httplib::Result r = bare.Get("/api/controls");
    ASSERT_TRUE(r);
    // Compared as text, byte for byte, so the order of the keys and the spacing count as well as
    // the values.
    EXPECT_EQ(r->body, RunVelmora({"params", "--json"}, dir.path()).out);
    // Label and value are given in lower case, which must be accepted as it is on the command
    // line.
    r = bare.Post("/api/set", SetBody("view", "wrap matte"));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(
        json::parse(r->body)["controls"],
        json::parse(RunVelmora({"params", "--json", "--set", "View=Wrap Matte"}, dir.path()).out));

    // Switching View to Wrap Matte greys the blend controls at once.
    r = server().Post("/api/set", SetBody("view", "wrap matte"));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    const json answer = json::parse(r->body);
    // The new state comes with the answer to the change itself, so the page needs no second
    // request to redraw its controls.
    EXPECT_TRUE((*Row(answer["controls"], "Blend Mode"))["greyed"]);
    EXPECT_TRUE((*Row(answer["controls"], "Blend With Original"))["greyed"]);

    // Unticking Auto Detect Gamma shows Gamma Correction and hides Gamma Info.
    r = server().Post("/api/set", SetBody("Auto Detect Gamma", false));
    ASSERT_TRUE(r);
    const json controls = json::parse(r->body)["controls"];
    // Both rows are looked up in the same answer: one change of a checkbox has to update what
    // depends on it in one go.
    EXPECT_FALSE((*Row(controls, "Gamma Correction"))["greyed"]);
    EXPECT_TRUE((*Row(controls, "Gamma Info"))["hidden"]);
}

TEST_F(CliServeTest, ClicksAnswerWithWhatTheCommandShows) {
    httplib::Result r = server().Post("/api/click", "{\"label\": \"gamma info\"}");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    const json messages = json::parse(r->body)["messages"];
    ASSERT_EQ(messages.size(), 1u);
    std::string text = messages[0];
    // A message holds no line end, while the command prints one after it.
    text += '\n';
    EXPECT_EQ(text, RunVelmora({"click", "Gamma Info"}, dir.path()).out);

    // The layers are collapsed: no warning, and Silence Warnings hidden.
    r = server().Get("/api/scene");
    ASSERT_TRUE(r);
    // Asked for before anything else can bring a message up, so an empty list means none was shown
    // at the start.
    EXPECT_TRUE(json::parse(r->body)["messages"].empty()) << r->body;

    // Uncollapsed, the warning was shown when the effect was applied, once;
    // Silence Warnings is then visible, and clicking it hides it again.
    std::filesystem::create_directory(dir.path() + "/uncollapsed");
    // Replacing the optional stops the first server and starts the second. The folder of its own
    // keeps its serve.stdout apart from the first server's, so the address read is surely the new
    // one.
    server_.emplace(std::vector<std::string>{"-f", ExampleFile("foreground.png"), "-b",
                                             ExampleFile("background.jpg"), "--uncollapsed"},
                    dir.path() + "/uncollapsed");
    ASSERT_TRUE(server_->Up()) << ReadText(dir.path() + "/uncollapsed/serve.stderr");
    r = server().Get("/api/scene");
    ASSERT_TRUE(r);
    const json first = json::parse(r->body)["messages"];
    ASSERT_EQ(first.size(), 1u);
    EXPECT_NE(first[0].get<std::string>().find("continuous rasterization"), std::string::npos);
    // Reading the scene hands the messages over: a second request must find none left.
    r = server().Get("/api/scene");
    EXPECT_TRUE(json::parse(r->body)["messages"].empty());
    r = server().Post("/api/click", "{\"label\": \"Silence Warnings\"}");
    ASSERT_TRUE(r);
    // The button hides itself once used, and the answer to the click already shows that.
    EXPECT_TRUE((*Row(json::parse(r->body)["controls"], "Silence Warnings"))["hidden"]);
}

TEST_F(CliServeTest, FramesHoldThePixelsRenderWrites) {
    // A value other than the default, given to the command below as well, shows that both sides
    // really take the setting.
    ASSERT_EQ(server().Post("/api/set", SetBody("Wrap Width", 37.5))->status, 200);
    struct Case {
        // The query and the arguments describe the same frame in two ways: the view may be given
        // by name or by number, and composition corresponds to --composite.
        std::string query;
        std::vector<std::string> render_args;
    } cases[] = {
        {"downsample=1", {}},
        {"downsample=3", {"--downsample", "3"}},
        {"view=Wrap%20Matte&downsample=2", {"--view", "Wrap Matte", "--downsample", "2"}},
        {"view=1", {"--view", "Background"}},
        {"view=composition&downsample=2", {"--composite", "--downsample", "2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        httplib::Result r = server().Get("/api/frame?" + c.query);
        ASSERT_TRUE(r);
        ASSERT_EQ(r->status, 200) << r->body;
        EXPECT_EQ(r->get_header_value("Content-Type"), "image/png");
        EXPECT_FALSE(r->get_header_value("X-Velmora-Render-Ms").empty());
        const std::string served = dir.path() + "/served.png";
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before it is read back.
        std::ofstream(served, std::ios::binary) << r->body;

        std::vector<std::string> args{"render", "-q",
                                      "-f",     ExampleFile("foreground.png"),
                                      "-b",     ExampleFile("background.jpg"),
                                      "-o",     dir.path() + "/rendered.png",
                                      "--set",  "Wrap Width=37.5"};
        args.insert(args.end(), c.render_args.begin(), c.render_args.end());
        ASSERT_EQ(RunVelmora(args, dir.path()).code, 0);
        const Pixels a = ReadPixels(served), b = ReadPixels(dir.path() + "/rendered.png");
        ASSERT_TRUE(a.Valid());
        EXPECT_EQ(a.width, b.width);
        EXPECT_EQ(a.height, b.height);
        EXPECT_EQ(a.channels, b.channels);
        // Exact equality: the PNG served must hold the very samples the command writes. The pixels
        // are compared rather than the files, so compression may differ.
        EXPECT_TRUE(a.data == b.data);
    }
}

TEST_F(CliServeTest, HalfFramesOfAn8BitSceneAreItsPngsValuesUnassociated) {
    const json scene = json::parse(server().Get("/api/scene")->body);
    EXPECT_EQ(scene["depth"], 8);
    EXPECT_EQ(scene["output"], "out.png");
    // Straight alpha, because that is how a PNG stores it; the floating-point scene below reports
    // associated.
    EXPECT_EQ(scene["alpha"], "straight");
    httplib::Result r = server().Get("/api/frame?format=half&downsample=2");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/octet-stream");
    EXPECT_EQ(r->get_header_value("X-Velmora-Alpha"), "straight");
    const Pixels served = HalfPixels(r);
    ASSERT_TRUE(served.Valid()) << r->body.size();
    ASSERT_EQ(RunVelmora(
                  {"render", "-q", "-f", ExampleFile("foreground.png"), "-b",
                   ExampleFile("background.jpg"), "-o", dir.path() + "/out.png", "--downsample", "2"},
                  dir.path())
                  .code,
              0);
    const Pixels rendered = ReadPixels(dir.path() + "/out.png");
    ASSERT_EQ(served.width, rendered.width);
    ASSERT_EQ(served.height, rendered.height);
    // Rounding an 8-bit level to the nearest half moves it by at most half a step, so more than
    // 0.5 would mean another value and not another rounding.
    EXPECT_LE(HalfUlpsApart(served, rendered), 0.5);
    // A format the server does not know is refused, not answered with the default one.
    EXPECT_EQ(server().Get("/api/frame?format=exr")->status, 400);
}

TEST(CliServeFloat, HalfFramesAreTheSamplesRenderWritesIntoAnExr) {
    TempDir dir;
    // Written as halves, so the plate's values over 1 survive in the file.
    WritePixels(dir.path() + "/plate.exr", LinearPlate(96, 64), OIIO::TypeDesc::HALF);
    Server server({"-f", dir.path() + "/plate.exr", "-b", ExampleFile("background.jpg"), "--set",
                   "Wrap Width=30"},
                  dir.path());
    ASSERT_TRUE(server.Up()) << ReadText(dir.path() + "/serve.stderr");
    const json scene = json::parse(server.Get("/api/scene")->body);
    EXPECT_EQ(scene["depth"], 32);
    EXPECT_EQ(scene["linear"], true);
    EXPECT_EQ(scene["alpha"], "associated");
    // The plate's linear light is the working space, the JPEG read into it;
    // the page shows it through the sRGB curve, its primaries being sRGB's.
    const json& colour = scene["colour"];
    EXPECT_EQ(colour["working"], "linear");
    EXPECT_EQ(colour["working_reason"], "the foreground's");
    EXPECT_EQ(colour["background"]["space"], "sRGB");
    EXPECT_EQ(colour["background"]["given"], "");
    EXPECT_EQ(colour["display"], "srgb");
    EXPECT_EQ(colour["display_exact"], true);
    // The 3 by 3 matrix is given as nine numbers, row by row. Positions 0, 4 and 8 are the
    // diagonal, so this asks for the identity.
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(colour["matrix"][i].get<double>(), i % 4 == 0 ? 1.0 : 0.0, 1e-4) << i;
    struct Case {
        std::string query;
        std::vector<std::string> render_args;
    } cases[] = {
        {"format=half", {}},
        {"format=half&downsample=2", {"--downsample", "2"}},
        {"format=half&view=Wrap%20Solo&downsample=3", {"--view", "Wrap Solo", "--downsample", "3"}},
        {"format=half&view=composition", {"--composite"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        httplib::Result r = server.Get("/api/frame?" + c.query);
        ASSERT_TRUE(r);
        ASSERT_EQ(r->status, 200) << r->body;
        EXPECT_EQ(r->get_header_value("X-Velmora-Alpha"), "associated");
        const Pixels served = HalfPixels(r);
        ASSERT_TRUE(served.Valid());
        std::vector<std::string> args{"render", "-q",
                                      "-f",     dir.path() + "/plate.exr",
                                      "-b",     ExampleFile("background.jpg"),
                                      "-o",     dir.path() + "/out.exr",
                                      "--set",  "Wrap Width=30"};
        args.insert(args.end(), c.render_args.begin(), c.render_args.end());
        ASSERT_EQ(RunVelmora(args, dir.path()).code, 0);
        const Pixels rendered = ReadPixels(dir.path() + "/out.exr");
        ASSERT_EQ(served.width, rendered.width);
        ASSERT_EQ(served.height, rendered.height);
        // No tolerance is needed here: the frame served and the EXR both hold halves of the same
        // render. The distance is worked out only for the failure message.
        EXPECT_TRUE(served.data == rendered.data) << HalfUlpsApart(served, rendered);
    }

    // The plain Over the wipe compares against: the plate over the
    // background, no effect, in the composition's frame (the background's),
    // the plate centred in it as the composition places it, the JPEG's
    // sRGB read into the plate's linear working space.
    const Pixels over = HalfPixels(server.Get("/api/frame?format=half&view=over"));
    const Pixels plate = ReadPixels(dir.path() + "/plate.exr");
    const Pixels background = ReadPixels(ExampleFile("background.jpg"));
    ASSERT_TRUE(over.Valid() && plate.Valid() && background.Valid());
    // The space left over is split evenly; where it is an odd number of pixels, integer division
    // puts the spare one at the right or the bottom.
    const int x0 = (background.width - plate.width) / 2, y0 = (background.height - plate.height) / 2;
    Pixels expected;
    expected.width = background.width;
    expected.height = background.height;
    expected.channels = 4;
    for (int y = 0; y < background.height; ++y)
        for (int x = 0; x < background.width; ++x) {
            const bool on = x >= x0 && x < x0 + plate.width && y >= y0 && y < y0 + plate.height;
            // Outside the plate the coverage is 0, which leaves the background unchanged in the
            // sum below.
            const float a = on ? plate.At(x - x0, y - y0, 3) : 0.0f;
            for (int c = 0; c < 4; ++c) {
                // The background is opaque, so its alpha is 1 and is not read from the file, a
                // JPEG having none. Colours are turned to linear light before they are mixed.
                const float under = c == 3 ? 1.0f : OIIO::sRGB_to_linear(background.At(x, y, c));
                // The plate's colour is already multiplied by its alpha and is added as it is.
                // With a = 0.5, a plate value of 0.3 over 0.4 gives 0.3 + 0.4 * 0.5 = 0.5, and the
                // alpha comes to 0.5 + 1 * 0.5 = 1.
                expected.data.push_back((on ? plate.At(x - x0, y - y0, c) : 0.0f) + under * (1 - a));
            }
        }
    ASSERT_EQ(over.width, expected.width);
    ASSERT_EQ(over.height, expected.height);
    // This sum is worked out separately from the server's and in plain floats, so the last bits
    // may differ by a step or two.
    EXPECT_LE(HalfUlpsApart(over, expected), 2.0);
}

TEST(CliServeFloat, TheSceneIsTunedAtTheDepthItsInputsHold) {
    TempDir dir;
    Pixels p = LinearPlate(16, 12);
    // Capped at 1, the most an integer file can hold, so that the four files carry the same
    // picture.
    for (float& v : p.data) v = std::min(v, 1.0f);
    struct File {
        const char* name;
        OIIO::TypeDesc type;
    } files[] = {{"8.png", OIIO::TypeDesc::UINT8},
                 {"16.png", OIIO::TypeDesc::UINT16},
                 {"half.exr", OIIO::TypeDesc::HALF},
                 {"float.tif", OIIO::TypeDesc::FLOAT}};
    for (const File& f : files) WritePixels(dir.path() + "/" + f.name, p, f.type);
    struct Case {
        // Each "@" stands for the test's folder, which is put in when the case is run.
        std::vector<std::string> args;
        // Two 8-bit inputs give 8, and one deeper input on either side is enough for 32. An
        // explicit --depth wins over both.
        int depth;
        // Follows the foreground alone: an 8-bit PNG over a half-float EXR is still not linear,
        // and --depth 8 leaves a linear plate linear.
        bool linear;
    } cases[] = {
        {{"-f", "@/8.png", "-b", "@/8.png"}, 8, false},
        {{"-f", "@/16.png"}, 32, false},
        {{"-f", "@/half.exr"}, 32, true},
        {{"-f", "@/float.tif", "-b", "@/8.png"}, 32, true},
        {{"-f", "@/8.png", "-b", "@/half.exr"}, 32, false},
        {{"-f", "@/8.png", "--depth", "32"}, 32, false},
        {{"-f", "@/half.exr", "--depth", "8"}, 8, true},
    };
    int k = 0;
    for (Case& c : cases) {
        std::string text;
        // The inner assignment rewrites the argument in place, which is why the cases are not
        // const, while the same text is gathered for the trace.
        for (std::string& a : c.args) text += (a = WithFolder(a, dir.path())) + " ";
        SCOPED_TRACE(text);
        // A folder for each server, so that no address or log of an earlier one is read by
        // mistake.
        const std::string own = dir.path() + "/" + std::to_string(k++);
        std::filesystem::create_directory(own);
        Server server(c.args, own);
        ASSERT_TRUE(server.Up()) << ReadText(own + "/serve.stderr");
        const json scene = json::parse(server.Get("/api/scene")->body);
        EXPECT_EQ(scene["depth"], c.depth);
        EXPECT_EQ(scene["linear"], c.linear);
        // The file offered has to be able to hold the depth: an EXR for float, a PNG for 8 bits.
        // The copied command must name the same file.
        const std::string output = c.depth == 32 ? "out.exr" : "out.png";
        EXPECT_EQ(scene["output"], output);
        const std::string command = json::parse(server.Get("/api/preset")->body)["command"];
        EXPECT_NE(command.find(" -o " + output), std::string::npos) << command;
    }
}

TEST(CliServeFloat, TheCopiedCommandWritesTheFrameTheViewerShows) {
    TempDir dir;
    WritePixels(dir.path() + "/plate.exr", LinearPlate(80, 60), OIIO::TypeDesc::HALF);
    Server server({"-f", dir.path() + "/plate.exr", "-b", ExampleFile("background.jpg")}, dir.path());
    ASSERT_TRUE(server.Up()) << ReadText(dir.path() + "/serve.stderr");
    // Background Layer None belongs to the composition, not to a preset, and
    // is said by the command all the same.
    for (const auto& [label, value] : std::vector<std::pair<std::string, json>>{
             {"Wrap Width", 45}, {"Background Layer", "none"}, {"Exposure", 1.75}})
        ASSERT_EQ(server.Post("/api/set", SetBody(label, value))->status, 200) << label;
    // 0 asks for the effect's own frame and 1 for the whole composition; the query string further
    // down follows the same choice.
    for (const char* composition : {"0", "1"}) {
        SCOPED_TRACE(composition);
        const std::string command = json::parse(
            server.Get(std::string("/api/preset?composition=") + composition)->body)["command"];
        EXPECT_NE(command.find("--set 'Background Layer=none'"), std::string::npos) << command;
        const std::string out_dir = dir.path() + "/render" + composition;
        std::filesystem::create_directory(out_dir);
        // The command starts with the bare name velmora, which is cut off and replaced by the path
        // of the binary under test. It writes to a relative out.exr, so the shell first changes to
        // a folder of its own.
        const std::string run = "cd '" + out_dir + "' && " + VelmoraBinary() +
                                command.substr(std::string("velmora").size()) + " -q";
        ASSERT_EQ(std::system(run.c_str()), 0) << run;
        const Pixels served =
            HalfPixels(server.Get(std::string("/api/frame?format=half") +
                                  (composition[0] == '1' ? "&view=composition" : "")));
        const Pixels rendered = ReadPixels(out_dir + "/out.exr");
        ASSERT_TRUE(served.Valid() && rendered.Valid());
        // The command has to carry all the state needed: a setting missing from it would give
        // other samples here.
        EXPECT_TRUE(served.data == rendered.data) << HalfUlpsApart(served, rendered);
    }
}

// An input's colour space changed on the page: one undo step, and the copied
// command, which names it and keeps the working space, renders what the
// viewer shows.
TEST(CliServeFloat, AnInputsColourSpaceChangedOnThePageIsCarriedByTheCopiedCommand) {
    TempDir dir;
    WritePixels(dir.path() + "/plate.exr", LinearPlate(80, 60), OIIO::TypeDesc::HALF);
    Server server({"-f", dir.path() + "/plate.exr", "-b", ExampleFile("background.jpg")}, dir.path());
    ASSERT_TRUE(server.Up()) << ReadText(dir.path() + "/serve.stderr");
    // Kept so that the end of the test can show that undo brings back the same picture, not only
    // the same setting.
    const Pixels before = HalfPixels(server.Get("/api/frame?format=half&view=composition"));
    httplib::Result r = server.Post("/api/colour", R"({"layer": "background", "space": "Rec709"})");
    ASSERT_EQ(r->status, 200) << r->body;
    // The count of steps that can be undone: the change of colour space is the only one so far.
    EXPECT_EQ(json::parse(r->body)["undo"], 1);
    const json colour = json::parse(server.Get("/api/scene")->body)["colour"];
    EXPECT_EQ(colour["background"]["space"], "Rec709");
    // The space in use and the one asked for now agree. Without a request the second is empty, as
    // it is for a background whose space was detected.
    EXPECT_EQ(colour["background"]["given"], "Rec709");
    const std::string command = json::parse(server.Get("/api/preset?composition=1")->body)["command"];
    EXPECT_NE(command.find("--working-space linear --background-colorspace Rec709"),
              std::string::npos)
        << command;
    const std::string run = "cd '" + dir.path() + "' && " + VelmoraBinary() +
                            command.substr(std::string("velmora").size()) + " -q";
    ASSERT_EQ(std::system(run.c_str()), 0) << run;
    const Pixels served = HalfPixels(server.Get("/api/frame?format=half&view=composition"));
    const Pixels rendered = ReadPixels(dir.path() + "/out.exr");
    ASSERT_TRUE(served.Valid() && rendered.Valid() && before.Valid());
    EXPECT_TRUE(served.data == rendered.data) << HalfUlpsApart(served, rendered);
    // Guards the comparison above: if the change had no effect on the picture, two equal but wrong
    // frames would pass.
    EXPECT_FALSE(served.data == before.data);
    ASSERT_EQ(server.Post("/api/undo", "{}")->status, 200);
    EXPECT_TRUE(HalfPixels(server.Get("/api/frame?format=half&view=composition")).data ==
                before.data);
    // After the undo the command must fall back to detection, so no colour space option of either
    // input may be left in it.
    EXPECT_EQ(
        json::parse(server.Get("/api/preset?composition=1")->body)["command"].get<std::string>().find(
            "colorspace"),
        std::string::npos);
}

// A studio's ACEScg working space is shown through its primaries' matrix to
// sRGB's, then the sRGB curve.
TEST(CliServeFloat, AnAcescgWorkingSpaceIsShownThroughItsMatrixToSrgb) {
    TempDir dir;
    const std::string config = std::string(VELMORA_SOURCE_DIR) + "/examples/ocio/config.ocio";
    // The server inherits the environment when it starts, so the variable is needed only around
    // its construction and is removed straight after.
    setenv("OCIO", config.c_str(), 1);
    WritePixels(dir.path() + "/plate.exr", LinearPlate(80, 60), OIIO::TypeDesc::HALF);
    Server server({"-f", dir.path() + "/plate.exr", "--working-space", "ACEScg"}, dir.path());
    unsetenv("OCIO");
    ASSERT_TRUE(server.Up()) << ReadText(dir.path() + "/serve.stderr");
    const json colour = json::parse(server.Get("/api/scene")->body)["colour"];
    EXPECT_EQ(colour["working"], "ACEScg");
    EXPECT_EQ(colour["config"], config);
    EXPECT_EQ(colour["display"], "srgb");
    // AP1 to Rec.709, the first row as ACES publishes it.
    const double row[3] = {1.70505, -0.62179, -0.08326};
    // The tolerance of 0.002 allows for the rounded figures above and for the precision of the
    // configuration's own matrices.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(colour["matrix"][i].get<double>(), row[i], 2e-3) << i;
}

TEST_F(CliServeTest, UndoAndRedoWalkTheChangesAGestureBeingOneStep) {
    // Returns the value by copy. The parsed answer it is looked up in ends with this statement,
    // and a reference into it would be left dangling.
    auto value = [&](const httplib::Result& r, const char* label) {
        return (*Row(json::parse(r->body)["controls"], label))["value"];
    };
    // With nothing changed yet there is no step to take back, and that is an error and not a
    // silent success.
    EXPECT_EQ(server().Post("/api/undo", "{}")->status, 400);
    // A drag of Wrap Width (gesture 7), then Blend Mode, then the layer.
    for (int width : {120, 130, 140})
        ASSERT_EQ(server()
                      .Post("/api/set",
                            json{{"label", "Wrap Width"}, {"value", width}, {"gesture", 7}}.dump())
                      ->status,
                  200);
    ASSERT_EQ(server().Post("/api/set", SetBody("Blend Mode", "Add"))->status, 200);
    // A change to the value the control holds is no step.
    ASSERT_EQ(server().Post("/api/set", SetBody("Blend Mode", "Add"))->status, 200);
    httplib::Result r = server().Post("/api/set", SetBody("Background Layer", "none"));
    // Five accepted requests came before this one and added two steps: the drag's three count as
    // one through their shared gesture, and setting Add twice counts once. The layer makes three.
    ASSERT_EQ(json::parse(r->body)["undo"], 3);

    // Each row gives the call and the state expected after it. Undo and redo always add up to 3,
    // as walking the history neither adds nor drops steps. Blend mode 5 is Add and 4 the value
    // before it; a null layer is None.
    struct Step {
        const char* call;
        json width, blend, layer;
        int undo, redo;
    } steps[] = {
        {"/api/undo", 140, 5, 2, 2, 1}, {"/api/undo", 140, 4, 2, 1, 2},
        {"/api/undo", 100, 4, 2, 0, 3}, {"/api/redo", 140, 4, 2, 1, 2},
        {"/api/redo", 140, 5, 2, 2, 1}, {"/api/redo", 140, 5, nullptr, 3, 0},
    };
    // The rows depend on one another: each call starts from the state the row before it left.
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.call) + " to " + std::to_string(s.undo));
        r = server().Post(s.call, "{}");
        ASSERT_TRUE(r);
        ASSERT_EQ(r->status, 200) << r->body;
        EXPECT_EQ(value(r, "Wrap Width"), s.width);
        EXPECT_EQ(value(r, "Blend Mode"), s.blend);
        EXPECT_EQ(value(r, "Background Layer"), s.layer);
        EXPECT_EQ(json::parse(r->body)["undo"], s.undo);
        EXPECT_EQ(json::parse(r->body)["redo"], s.redo);
    }
    // The last row reached the newest state, so one more redo has nothing to go to.
    EXPECT_EQ(server().Post("/api/redo", "{}")->status, 400);
    // A new change after undoing drops what could be redone.
    server().Post("/api/undo", "{}");
    r = server().Post("/api/set", SetBody("Exposure", 2));
    // The undo just before left one step to redo; the new change starts another branch and that
    // step must be gone.
    EXPECT_EQ(json::parse(r->body)["redo"], 0);
    EXPECT_EQ(server().Get("/api/undo")->status, 405);
    // A gesture number has to be valid even when the label and the value are.
    EXPECT_EQ(server()
                  .Post("/api/set", json{{"label", "Exposure"}, {"value", 1}, {"gesture", -1}}.dump())
                  ->status,
              400);
}

// The starting presets load as the viewer's Load preset sends them.
TEST_F(CliServeTest, EachStartingPresetLoadsInTheViewer) {
    // The full list as text, taken once: every preset below is undone again, so each one starts
    // from this state.
    const std::string before = server().Get("/api/controls")->body;
    for (const char* name : {"thin-soft-rim.json", "hot-rim.json", "deep-glow.json"}) {
        SCOPED_TRACE(name);
        const std::string file = ReadText(ExampleFile(std::string("presets/") + name));
        httplib::Result r = server().Post("/api/preset", json{{"name", name}, {"file", file}}.dump());
        ASSERT_TRUE(r);
        ASSERT_EQ(r->status, 200) << r->body;
        const json controls = json::parse(r->body)["controls"];
        const json preset = json::parse(file);
        // The preset's own controls are compared one by one with what the server reports, so a
        // preset with more controls needs no change here.
        for (const json& control : preset["controls"])
            EXPECT_EQ((*Row(controls, control["label"]))["value"], control["value"])
                << control["label"];
        // Saving straight after loading must give the shipped file back byte for byte, which also
        // shows that the files are in the form the program writes.
        EXPECT_EQ(json::parse(server().Get("/api/preset")->body)["file"], file);
        r = server().Post("/api/undo", "{}");
        // One undo is enough to take back all the controls of the preset together.
        EXPECT_EQ(json::parse(r->body)["controls"], json::parse(before));
    }
}

TEST_F(CliServeTest, APresetFileLoadsAsPresetAppliesItAndUndoesAsOneStep) {
    const std::string saved = dir.path() + "/look.json";
    // The file is made by the command and not by the server, so the two have to agree on the
    // format.
    ASSERT_EQ(
        RunVelmora({"params", "--set", "Wrap Width=250", "--set", "Blend Mode=Add", "--set",
                    "Auto Detect Gamma=off", "--set", "Gamma Correction=on", "--save-preset", saved},
                   dir.path())
            .code,
        0);
    const std::string before = server().Get("/api/controls")->body;
    httplib::Result r =
        server().Post("/api/preset", json{{"name", "look.json"}, {"file", ReadText(saved)}}.dump());
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    const json controls = json::parse(r->body)["controls"];
    EXPECT_EQ((*Row(controls, "Wrap Width"))["value"], 250);
    // The control was set by the name Add and is reported by its position in the menu, 5.
    EXPECT_EQ((*Row(controls, "Blend Mode"))["value"], 5);
    EXPECT_EQ((*Row(controls, "Gamma Correction"))["value"], true);
    // No control may be lost or added between loading the file and saving it again.
    EXPECT_EQ(json::parse(server().Get("/api/preset")->body)["file"], ReadText(saved));
    r = server().Post("/api/undo", "{}");
    EXPECT_EQ(json::parse(r->body)["controls"], json::parse(before));

    // A preset refused part-way (a value past its range after two good
    // ones) changes nothing, and says which file and control.
    json bad = json::parse(ReadText(saved));
    // The third control is the bad one, so a server that applied the controls as it read them
    // would have changed two by the time it refused.
    bad["controls"][2]["value"] = 99999;
    r = server().Post("/api/preset", json{{"name", "bad.json"}, {"file", bad.dump()}}.dump());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400);
    EXPECT_NE(r->body.find("bad.json"), std::string::npos) << r->body;
    // The earlier undo restored the starting state; the refused preset must leave exactly that,
    // compared as text.
    EXPECT_EQ(server().Get("/api/controls")->body, before);
    EXPECT_EQ(server().Post("/api/preset", "{\"file\": 3}")->status, 400);
}

TEST_F(CliServeTest, ThePresetIsWhatSavePresetWritesAndItsCommandRendersTheFrame) {
    // The same three settings are given to the command below as options, so the two saved files
    // can be compared as a whole.
    ASSERT_EQ(server().Post("/api/set", SetBody("Wrap Width", 37.5))->status, 200);
    ASSERT_EQ(server().Post("/api/set", SetBody("Blend Mode", "Add"))->status, 200);
    ASSERT_EQ(server().Post("/api/set", SetBody("Auto Detect Gamma", false))->status, 200);
    httplib::Result r = server().Get("/api/preset");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    const json preset = json::parse(r->body);

    const std::string saved = dir.path() + "/saved.json";
    ASSERT_EQ(RunVelmora({"params", "--set", "Wrap Width=37.5", "--set", "Blend Mode=Add", "--set",
                          "Auto Detect Gamma=off", "--save-preset", saved},
                         dir.path())
                  .code,
              0);
    // The file in the answer is the text to save, not an object, so it can be compared and written
    // as it is.
    EXPECT_EQ(preset["file"], ReadText(saved));

    const std::string command = preset["command"];
    // Each assignment is quoted because labels hold spaces and the shell would split them.
    EXPECT_NE(command.find("--set 'Wrap Width=37.5'"), std::string::npos) << command;
    EXPECT_NE(command.find("--set 'Blend Mode=Add'"), std::string::npos) << command;
    EXPECT_NE(command.find("--set 'Auto Detect Gamma=off'"), std::string::npos) << command;
    EXPECT_EQ(command.find("Exposure"), std::string::npos) << "defaults need no flag: " << command;
    EXPECT_EQ(command.find("--composite"), std::string::npos) << command;
    r = server().Get("/api/preset?composition=1");
    ASSERT_TRUE(r);
    const std::string composite_command = json::parse(r->body)["command"];
    // The composition adds this option and changes nothing else in the command.
    EXPECT_EQ(composite_command, command + " --composite");
    // The command, run by a shell in a folder of its own, renders the frame
    // the page shows at full resolution.
    const std::string out_dir = dir.path() + "/render";
    std::filesystem::create_directory(out_dir);
    const std::string run = "cd '" + out_dir + "' && " + VelmoraBinary() +
                            command.substr(std::string("velmora").size()) + " -q";
    // Run through a shell on purpose: this is how a user pastes it, and only so is the quoting
    // really tried.
    ASSERT_EQ(std::system(run.c_str()), 0) << run;
    r = server().Get("/api/frame?downsample=1");
    ASSERT_TRUE(r);
    std::ofstream(dir.path() + "/served.png", std::ios::binary) << r->body;
    const Pixels a = ReadPixels(dir.path() + "/served.png"), b = ReadPixels(out_dir + "/out.png");
    ASSERT_TRUE(a.Valid() && b.Valid());
    // Ties the three together: the settings made on the server, the command it offers and the
    // frame it shows.
    EXPECT_TRUE(a.data == b.data);
}

TEST_F(CliServeTest, ConcurrentRequestsAllGetTheirAnswers) {
    // Each answer is checked against the one the same request gets alone:
    // the changes set Wrap Width to the value it has, so every frame and
    // every list of controls stays what it was.
    std::map<int, std::string> frame_alone;
    // Covers the four downsample factors the threads choose from, so every frame they get has its
    // counterpart here.
    for (int n = 1; n <= 4; ++n) {
        httplib::Result r = server().Get("/api/frame?downsample=" + std::to_string(n));
        ASSERT_TRUE(r && r->status == 200);
        frame_alone[n] = r->body;
    }
    httplib::Result listed = server().Get("/api/controls");
    ASSERT_TRUE(listed && listed->status == 200);
    const json controls_alone = json::parse(listed->body);
    const json* width = Row(controls_alone, "Wrap Width");
    ASSERT_NE(width, nullptr);
    // Sends back the value the control already has: a real request to change something that leaves
    // the state alone.
    const std::string set_body = SetBody("Wrap Width", width->at("value"));

    // Six clients with four requests each, so 24 right answers are expected in the end.
    constexpr int kClients = 6, kRounds = 4;
    std::atomic<int> good{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c)
        clients.emplace_back([&, c] {
            for (int k = 0; k < kRounds; ++k) {
                // The kind repeats every 3 and the factor every 4, so neighbouring clients ask for
                // different things at the same time. With c + k = 3 the kind is 0 and the factor
                // 4, a frame at a quarter of the size.
                const int kind = (c + k) % 3, downsample = 1 + (c + k) % 4;
                httplib::Result r =
                    kind == 0   ? server().Get("/api/frame?downsample=" + std::to_string(downsample))
                    : kind == 1 ? server().Post("/api/set", set_body)
                                : server().Get("/api/controls");
                // A missing or refused answer is simply not counted, and the total at the end then
                // falls short.
                if (!r || r->status != 200) continue;
                // Parsed with exceptions turned off: a broken body gives a value that matches
                // nothing, whereas an exception leaving the thread would end the whole test
                // program.
                const json answer = kind == 0 ? json() : json::parse(r->body, nullptr, false);
                // The map is filled before the threads start, and at() never inserts, so they can
                // all read it without a lock.
                const bool right = kind == 0 ? r->body == frame_alone.at(downsample)
                                   : kind == 1
                                       ? answer.is_object() &&
                                             answer.value("controls", json()) == controls_alone
                                       : answer == controls_alone;
                if (right) ++good;
            }
        });
    // All threads must be done before the count is read, and before the variables they refer to go
    // out of scope.
    for (std::thread& t : clients) t.join();
    EXPECT_EQ(good.load(), kClients * kRounds);
}

// Connections that send a header line now and then, never finishing their
// request, until `Stop`; from the loopback address `from` when given.
class TricklingClients {
public:
    // Opens all connections before the thread starts, because the thread walks the same list
    // without a lock. With a null address the connection does not ask for a particular source.
    TricklingClients(int port, int count, const char* from = nullptr) {
        for (int k = 0; k < count; ++k) {
            clients_.push_back(std::make_unique<RawConnection>(port, from));
            // The blank line that ends a request's headers is left out, so the server has to go on
            // waiting for more.
            clients_.back()->Send("GET /api/controls HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        }
        trickler_ = std::thread([this] {
            while (!stop_) {
                // What Send returns is ignored: connections the server has closed are expected
                // among them, and the others must go on.
                for (auto& c : clients_) c->Send("X-Slow: 1\r\n");
                std::this_thread::sleep_for(500ms);
            }
        });
    }
    ~TricklingClients() { Stop(); }
    // Can be called more than once, as the destructor calls it too: a thread already joined is not
    // joinable. It may take half a second, the time the thread sleeps between two rounds.
    void Stop() {
        stop_ = true;
        if (trickler_.joinable()) trickler_.join();
    }
    const std::vector<std::unique_ptr<RawConnection>>& Clients() const { return clients_; }

private:
    std::vector<std::unique_ptr<RawConnection>> clients_;
    // Atomic because it is written by the test's thread and read by the sending one.
    std::atomic<bool> stop_{false};
    std::thread trickler_;
};

TEST_F(CliServeTest, SlowClientsNeitherStarveOthersNorKeepTheirConnections) {
    // 50 connections from one address, of which 16 may stay: at least 34 have to be closed early
    // to make room.
    constexpr int kSlow = 50, kKeptPerAddress = 16;
    TricklingClients slow(server().Port(), kSlow);
    for (const auto& c : slow.Clients()) ASSERT_TRUE(c->Connected()) << std::strerror(errno);
    // Each is closed while it is still sending its headers: the oldest as
    // newer ones come past the bound per address, the rest at the deadline
    // for a request's headers.
    const auto until = RawConnection::Clock::now() + 60s;
    std::vector<bool> closed(kSlow, false);
    // Goes round the connections until enough are closed or the minute is over, and returns how
    // many are. A closed one is remembered and not read again, so a second call carries on from
    // the first one's count.
    auto count_closed = [&](int at_least) {
        int n = 0;
        while (RawConnection::Clock::now() < until) {
            n = 0;
            for (int k = 0; k < kSlow; ++k) {
                bool gone = false;
                // Waits a millisecond at most for each, so one round over all 50 stays short. What
                // the server may have sent is of no interest, only whether it has closed.
                if (!closed[k]) slow.Clients()[k]->Receive(RawConnection::Clock::now() + 1ms, &gone);
                closed[k] = closed[k] || gone;
                n += closed[k];
            }
            if (n >= at_least) break;
        }
        return n;
    };
    // This much must happen through the bound alone; the sixteen left may stay until the deadline
    // for their headers.
    EXPECT_GE(count_closed(kSlow - kKeptPerAddress), kSlow - kKeptPerAddress);
    // With the others still sending, a client with the token is answered.
    httplib::Client client = server().Client();
    // Shorter than the usual two minutes, so that a starved request fails the test soon.
    client.set_read_timeout(30);
    httplib::Result r = client.Get("/api/controls", server().Auth());
    ASSERT_TRUE(r) << "no answer while slow clients send their headers: "
                   << httplib::to_string(r.error());
    EXPECT_EQ(r->status, 200);
    // The deadline has to reach every one of the rest, although each sends a line every half
    // second: new data must not extend the time.
    EXPECT_EQ(count_closed(kSlow), kSlow);
}

TEST_F(CliServeTest, SlowClientsOfManyAddressesNeverKeepOutARequestWithTheToken) {
    // 16 connections from each of eight addresses: within the bound per
    // address, twice the bound in all.
    std::vector<std::unique_ptr<TricklingClients>> slow;
    // Eight loopback addresses, ending in 2 to 9, none of them the one the real client below comes
    // from. Eight times 16 makes 128 open connections.
    for (int a = 2; a <= 9; ++a) {
        const std::string from = "127.0.0." + std::to_string(a);
        slow.push_back(std::make_unique<TricklingClients>(server().Port(), 16, from.c_str()));
        for (const auto& c : slow.back()->Clients())
            ASSERT_TRUE(c->Connected()) << from << ": " << std::strerror(errno);
    }
    // The request is answered while the slow heads are still within the
    // 10 s they may take, not once their deadline has freed the server.
    httplib::Client client = server().Client();
    // Both limits are below the 10 seconds a slow head may take, so an answer cannot owe its
    // success to that deadline.
    client.set_connection_timeout(5);
    client.set_read_timeout(5);
    httplib::Result r = client.Get("/api/controls", server().Auth());
    ASSERT_TRUE(r) << "no answer while slow clients of eight addresses send their headers: "
                   << httplib::to_string(r.error());
    EXPECT_EQ(r->status, 200);
}

// A request with the token whose body is left unfinished: its first byte
// sent, then a blank now and then while `Trickle` is called.
class UnfinishedBody {
public:
    // Announces a body of the given length but sends a single byte of it. The Host, the token and
    // the type are all valid, so the server has no reason to refuse the head and goes on to read
    // the body.
    UnfinishedBody(const Server& server, size_t length) : connection_(server.Port()) {
        connection_.Send(
            "POST /api/set HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) +
            "\r\nX-Velmora-Token: " + server.Token() + "\r\nContent-Type: application/json\r\n" +
            "Content-Length: " + std::to_string(length) + "\r\n\r\n{");
    }
    RawConnection& Connection() { return connection_; }
    // Sends a blank every half second until the server answers or closes
    // the connection, or `until`; what it sent then.
    std::string Trickle(RawConnection::Clock::time_point until, bool* closed) {
        // Empty on return when nothing came: either the time ran out or the connection was closed
        // without an answer, and closed tells which.
        std::string answer;
        *closed = false;
        while (answer.empty() && !*closed && RawConnection::Clock::now() < until) {
            // Blanks are allowed inside JSON, and at two a second a body of 1000 bytes would take
            // more than eight minutes. The minutes the tests allow never complete it.
            connection_.Send(" ");
            answer = connection_.Receive(RawConnection::Clock::now() + 500ms, closed);
        }
        return answer;
    }

private:
    RawConnection connection_;
};

TEST_F(CliServeTest, ABodyNotInWithinTheDeadlineEndsItsConnectionWith408) {
    // What follows the body's first bytes is a whole request: read as one,
    // it would be answered.
    const std::string next =
        "GET /api/controls HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server().Port()) +
        "\r\nX-Velmora-Token: " + server().Token() + "\r\n\r\n";
    // Of the 1000 bytes announced only a small part is ever sent, so the deadline is the one thing
    // that can end this.
    UnfinishedBody body(server(), 1000);
    bool closed = false;
    std::string answer = body.Trickle(RawConnection::Clock::now() + 60s, &closed);
    ASSERT_FALSE(answer.empty()) << "no answer to a body never finished";
    // Sent after the answer, on the same connection, where a server that kept it open would take
    // the text for the next request.
    body.Connection().Send(next);
    answer += body.Connection().Receive(RawConnection::Clock::now() + 10s, &closed);
    EXPECT_EQ(answer.rfind("HTTP/1.1 408 ", 0), 0u) << answer;
    EXPECT_NE(answer.find("\r\nConnection: close\r\n"), std::string::npos) << answer;
    EXPECT_NE(answer.find("request body not complete"), std::string::npos) << answer;
    // The search starts at position 1 to pass over the first status line; a second one would mean
    // the text after the unfinished body was read as a request.
    EXPECT_EQ(answer.find("HTTP/1.1", 1), std::string::npos) << "a second answer: " << answer;
    EXPECT_TRUE(closed);
}

TEST_F(CliServeTest, HeadsPastTheBoundsAreRefusedAtOnce) {
    const std::string host = "Host: 127.0.0.1:" + std::to_string(server().Port()) + "\r\n";
    const std::string token = "X-Velmora-Token: " + server().Token() + "\r\n";
    // A head that is acceptable as it stands, without its closing blank line, so that each case
    // adds just the part under test.
    const std::string set = "POST /api/set HTTP/1.1\r\n" + host + token +
                            "Content-Type: application/json\r\nConnection: close\r\n";
    const std::string body = SetBody("Wrap Width", 12);
    std::string many_fields, many_bytes;
    // 101 fields, one over the limit even before those already in the head are counted. Their
    // names and values are short, so the limit in bytes is not reached.
    for (int k = 0; k < 101; ++k) many_fields += "X-Field-" + std::to_string(k) + ": 1\r\n";
    // 80 lines of 8 + 500 + 2 = 510 bytes make 40800, over the 32768 of 32 KiB. With 80 lines and
    // the few of the head, the limit of 100 fields is not touched.
    for (int k = 0; k < 80; ++k) many_bytes += "X-Long: " + std::string(500, 'a') + "\r\n";
    struct Case {
        const char* what;
        std::string request;
        const char* status;
        const char* says;
    } cases[] = {
        {"within the bounds",
         set + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body, "200",
         "controls"},
        {"101 fields", set + many_fields + "\r\n", "431", "more than 100 header fields"},
        {"40 KiB of fields", set + many_bytes + "\r\n", "431", "over 32 KiB"},
        {"a length that is no number", set + "Content-Length: 5x\r\n\r\n", "400", "Content-Length"},
        {"two lengths", set + "Content-Length: 3\r\nContent-Length: 4\r\n\r\n{}x", "400",
         "Content-Length"},
        {"a body over the bound", set + "Content-Length: 1000000\r\n\r\n", "413", "64 KiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawConnection connection(server().Port());
        ASSERT_TRUE(connection.Send(c.request));
        // The client sends nothing more and waits: the answer comes with
        // what was sent.
        const std::string answer = connection.Receive(RawConnection::Clock::now() + 30s);
        // "HTTP/1.1 " is 9 characters, and three digits and a blank make 13, so the status is
        // compared with its end and not as a mere prefix.
        EXPECT_EQ(answer.substr(0, 13), std::string("HTTP/1.1 ") + c.status + " ") << answer;
        EXPECT_NE(answer.find(c.says), std::string::npos) << answer;
    }
}

TEST_F(CliServeTest, SigtermClosesConnectionsStillSendingTheirHeaders) {
    TricklingClients slow(server().Port(), 1);
    // The server has the connection before it is stopped.
    ASSERT_EQ(server().Get("/api/controls")->status, 200);
    // The slow client goes on sending during the stop; a server that waited for its request to be
    // complete would not end in time.
    EXPECT_TRUE(server().Process().Stop(SIGTERM, 30s)) << "still running";
    EXPECT_EQ(server().Process().Wait().code, 0);
    bool closed = false;
    slow.Clients()[0]->Receive(RawConnection::Clock::now() + 5s, &closed);
    // The connection is closed by the stop and not left hanging until the client gives up.
    EXPECT_TRUE(closed);
}

TEST(CliServeStop, SigtermClosesConnectionsStillSendingTheirBodies) {
    TempDir dir;
    Server server({"-f", ExampleFile("foreground.png")}, dir.path());
    ASSERT_TRUE(server.Up()) << ReadText(dir.path() + "/serve.stderr");
    // Two kinds of unfinished body: one still gets a blank now and then, the other gets nothing
    // after its first byte. A server waiting in a read has to be woken in both.
    UnfinishedBody trickling(server, 1000), stalled(server, 1000);
    bool closed = false;
    // The server reads both bodies before it is stopped.
    EXPECT_EQ(trickling.Trickle(RawConnection::Clock::now() + 1s, &closed), "");
    // Still open and unanswered after a second, so the server is in the middle of the body when
    // the signal comes.
    ASSERT_FALSE(closed);
    // Only sent, not waited for: the test has to watch both connections while the server shuts
    // down.
    server.Process().Signal(SIGTERM);
    // Each is closed with no answer, while the one still sends.
    for (UnfinishedBody* body : {&trickling, &stalled}) {
        const std::string answer =
            body == &trickling
                ? body->Trickle(RawConnection::Clock::now() + 30s, &closed)
                : body->Connection().Receive(RawConnection::Clock::now() + 30s, &closed);
        EXPECT_TRUE(closed);
        // No partial answer either: the body was never complete, so there is nothing to report on
        // it.
        EXPECT_EQ(answer, "") << "answered rather than closed";
    }
    // A second signal would end it at once.
    EXPECT_TRUE(server.Process().EndsWithin(30s)) << "still running";
    EXPECT_EQ(server.Process().Wait().code, 0);
}

// Whether the process's main thread blocks SIGINT and SIGTERM and no other
// signal, as the server does to take them on a thread of its own. (While a
// thread is being made, the C library blocks every signal for a moment.)
bool BlocksTheStopSignalsAlone(pid_t pid) {
    // Linux lists the blocked signals as a hex mask in which bit n - 1 stands for signal n. SIGINT
    // is 2 and SIGTERM 15 on the usual platforms, so the mask expected is 0x4002. The whole mask
    // is compared, so a moment when every signal is blocked does not count.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigBlk:", 0) == 0)
            return std::stoull(line.substr(7), nullptr, 16) ==
                   ((1ull << (SIGINT - 1)) | (1ull << (SIGTERM - 1)));
    // Reached when the process has gone or its status has no such line; the caller looks for a
    // finished process itself.
    return false;
}

TEST(CliServeStop, SigtermWhileTheSceneIsReadEndsTheServerAtOnce) {
    TempDir dir;
    // A scene that takes the best part of a second to read.
    {
        const std::string path = dir.path() + "/large.exr";
        auto out = OIIO::ImageOutput::create(path);
        ASSERT_TRUE(out);
        // 4000 * 4000 pixels of four halves are 128 million bytes of samples to decode.
        OIIO::ImageSpec spec(4000, 4000, 4, OIIO::TypeDesc::HALF);
        ASSERT_TRUE(out->open(path, spec));
        // One row of a constant value, written again for every line, so the test never holds the
        // whole picture in memory.
        const std::vector<float> row(size_t(spec.width) * 4, 0.5f);
        for (int y = 0; y < spec.height; ++y)
            ASSERT_TRUE(out->write_scanline(y, 0, OIIO::TypeDesc::FLOAT, row.data()));
        ASSERT_TRUE(out->close());
    }
    // Started directly and not through Server, whose constructor would wait for the address and so
    // for the scene to be read.
    VelmoraProcess serve({"serve", "-f", dir.path() + "/large.exr"}, dir.path(), "serve");
    // The server takes the stop signals from the moment it starts reading.
    for (int k = 0; k < 60000 && !serve.Finished() && !BlocksTheStopSignalsAlone(serve.Pid()); ++k)
        std::this_thread::sleep_for(1ms);
    serve.Signal(SIGTERM);
    const RunResult r = serve.Wait();
    // As an interrupted render ends: by the signal's code, its threads
    // joined (the sanitizers' builds check that at the exit).
    EXPECT_EQ(r.code, 128 + SIGTERM) << r.err;
    EXPECT_EQ(r.err, "velmora: interrupted\n");
    // The address is printed only once the scene is ready, so empty output shows that the signal
    // cut the reading short.
    EXPECT_EQ(r.out, "") << "the scene was read whole and served before the server stopped";
}

TEST(CliServeSequence, AFrameOfASequenceIsTheFrameRenderWrites) {
    TempDir dir;
    for (int f = 1; f <= 3; ++f) {
        Pixels p;
        p.width = 24;
        p.height = 16;
        p.channels = 4;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                // The squared radius grows from 40 to 50 to 60 and the colours shift as well, so
                // no two frames are alike and a neighbouring frame served by mistake would be
                // seen.
                const bool inside = (x - 12) * (x - 12) + (y - 8) * (y - 8) < 30 + 10 * f;
                p.data.insert(p.data.end(), {0.2f * f, 0.5f, 0.9f - 0.2f * f, inside ? 1.0f : 0.0f});
            }
        char name[64];
        // Four digits with leading zeros, to fit the four hash signs of the pattern: frame 2 is
        // fg.0002.png.
        std::snprintf(name, sizeof name, "/fg.%04d.png", f);
        WritePixels(dir.path() + name, p);
    }
    const std::string pattern = dir.path() + "/fg.####.png";
    Server server({"-f", pattern, "-b", ExampleFile("background.jpg")}, dir.path());
    ASSERT_TRUE(server.Up()) << ReadText(dir.path() + "/serve.stderr");
    const json scene = json::parse(server.Get("/api/scene")->body);
    EXPECT_TRUE(scene["sequence"]);
    EXPECT_EQ(scene["first_frame"], 1);
    EXPECT_EQ(scene["last_frame"], 3);
    // One past the last frame: a frame outside the sequence is refused, not replaced by the
    // nearest one.
    EXPECT_EQ(server.Get("/api/frame?frame=4")->status, 400);

    httplib::Result r = server.Get("/api/frame?frame=2");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    std::ofstream(dir.path() + "/served.png", std::ios::binary) << r->body;
    // The range 2-2 renders that one frame, and the output pattern numbers it as the input's, so
    // out.0002.png is the file to read.
    ASSERT_EQ(RunVelmora({"render", "-q", "-f", pattern, "-b", ExampleFile("background.jpg"), "-o",
                          dir.path() + "/out.####.png", "--frames", "2-2"},
                         dir.path())
                  .code,
              0);
    const Pixels a = ReadPixels(dir.path() + "/served.png");
    const Pixels b = ReadPixels(dir.path() + "/out.0002.png");
    ASSERT_TRUE(a.Valid() && b.Valid());
    // The middle frame was chosen so that a server stuck on the first or the last one fails here.
    EXPECT_TRUE(a.data == b.data);
}

TEST(CliServeStop, SigtermMidRenderEndsTheServerWithExitCodeZero) {
    TempDir dir;
    // A frame that renders long enough for the signal to come while it is
    // rendered (on two of the host's threads: half a second here, where all
    // of them take a tenth), and well within the time a stop is given, even
    // on two cores under ThreadSanitizer.
    Pixels big;
    big.width = big.height = 2800;
    big.channels = 4;
    big.data.resize(size_t(big.width) * big.height * 4);
    // The multiplier is odd, so the samples run through all 256 levels in a scattered order, the
    // same on every run and with no flat areas.
    for (size_t i = 0; i < big.data.size(); ++i) big.data[i] = float((i * 7919) % 256) / 255.0f;
    WritePixels(dir.path() + "/big.png", big);
    // The log lines this test waits for need --verbose. Two threads and the widest settings make
    // the render slow enough to be caught midway.
    Server server({"--verbose", "--threads", "2", "-f", dir.path() + "/big.png", "--set",
                   "Wrap Width=2000", "--set", "Background Blur=2000"},
                  dir.path());
    ASSERT_TRUE(server.Up()) << ReadText(dir.path() + "/serve.stderr");
    std::atomic<bool> answered{false};
    int status = 0;
    // The request runs on a thread of its own because it returns only when the frame is finished,
    // and the signal has to be sent before that.
    std::thread client([&] {
        if (const httplib::Result got = server.Get("/api/frame?downsample=1")) status = got->status;
        answered = true;
    });
    // The server's log says when the render has started.
    const std::string started = "velmora: frame 0: rendering at 1/1\n";
    // Looks at the log every millisecond until the render is seen to start. An early answer, the
    // end of the server or a minute gone also end the loop, so it cannot hang.
    bool rendering = false;
    for (const auto deadline = std::chrono::steady_clock::now() + 60s;
         !rendering && !answered && !server.Process().Finished() &&
         std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(1ms))
        rendering = ReadText(dir.path() + "/serve.stderr").find(started) != std::string::npos;
    server.Process().Signal(SIGTERM);
    const RunResult r = server.Process().Wait();
    // Joined before any fatal check: leaving the test with a thread still joinable would end the
    // whole program. It also makes status safe to read below.
    client.join();
    ASSERT_TRUE(rendering) << "no render started:\n" << r.err;
    // The server took the signal while the frame was rendered, and ended
    // once it was answered.
    const size_t stopping = r.err.find("velmora: SIGTERM: stopping;");
    const size_t ended = r.err.find("velmora: frame 0: rendered in ");
    // The three lines must come in this order: render started, signal taken, render finished. A
    // line that is missing has the largest position there is, so the comparisons fail for the
    // first two and the last check covers the third.
    EXPECT_TRUE(r.err.find(started) < stopping && stopping < ended && ended != std::string::npos)
        << r.err;
    EXPECT_EQ(r.code, 0) << r.err;
    // The client got its whole answer although the stop was asked for while it waited.
    EXPECT_EQ(status, 200) << "the frame being rendered was not answered";
}

TEST(CliServeOptions, OpenHandsTheBrowserAPageOnlyTheUserReadsWithATicketThatOpensOnce) {
    TempDir dir;
    // A stand-in for xdg-open that records its arguments, one per line,
    // and what it was given to open: the file's mode, its folder's, and
    // what it holds.
    const std::string bin = dir.path() + "/bin", run = dir.path() + "/run";
    std::filesystem::create_directory(bin);
    std::filesystem::create_directory(run);
    // Only the owner may enter, as is usual for a user's runtime folder.
    std::filesystem::permissions(run, std::filesystem::perms::owner_all);
    {
        std::ofstream script(bin + "/xdg-open");
        // The list of arguments is written under another name and then moved into place. The test
        // waits for the final name, so when it appears both the list and the files written before
        // it are complete.
        script << "#!/bin/sh\nd='" << dir.path() << "'\n"
               << "stat -c %a \"$1\" > \"$d/mode\"; stat -c %a \"$(dirname \"$1\")\" > "
                  "\"$d/folder_mode\"\n"
               << "cat \"$1\" > \"$d/page\"\n"
               << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$d/opened.part\"\n"
               << "mv \"$d/opened.part\" \"$d/opened\"\n";
    }
    std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
    const char* old_path = std::getenv("PATH");
    const char* old_runtime = std::getenv("XDG_RUNTIME_DIR");
    // Copied into strings at once, because setenv may invalidate what getenv returned. Afterwards
    // old_runtime is only tested for null, to tell an unset variable from an empty one.
    const std::string saved = old_path ? old_path : "";
    const std::string saved_runtime = old_runtime ? old_runtime : "";
    // The script's folder comes first so that it is found before any real xdg-open; the rest of
    // the path stays because the script needs stat, cat and mv.
    setenv("PATH", (bin + ":" + saved).c_str(), 1);
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    std::optional<Server> server;
    server.emplace(std::vector<std::string>{"-f", ExampleFile("foreground.png"), "--open"},
                   dir.path());
    // Put back as soon as the server has started: it has its own copy of the environment, and
    // other tests must not see these values.
    setenv("PATH", saved.c_str(), 1);
    if (old_runtime)
        setenv("XDG_RUNTIME_DIR", saved_runtime.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
    ASSERT_TRUE(server->Up());
    std::string opened;
    // 3000 turns of 10 ms, so up to 30 seconds: the opener runs by itself and may be later than
    // the printed address.
    for (int k = 0; k < 3000 && opened.empty(); ++k) {
        opened = ReadText(dir.path() + "/opened");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One argument, a file of the user's runtime folder: no ticket and no
    // token is in any process's arguments.
    ASSERT_FALSE(opened.empty());
    // One argument gives exactly one line. The line end is cut off below, and no other may be left
    // in the path.
    ASSERT_EQ(opened.back(), '\n');
    const std::string page_path = opened.substr(0, opened.size() - 1);
    EXPECT_EQ(page_path.find('\n'), std::string::npos) << opened;
    EXPECT_EQ(page_path.rfind(run + "/", 0), 0u) << page_path;
    EXPECT_EQ(opened.find("ticket"), std::string::npos) << opened;
    // Arguments can be listed by other users of the machine, so neither secret may appear there.
    EXPECT_EQ(opened.find(server->Token()), std::string::npos) << opened;
    // Owner read and write on the file, and owner only on its folder: nobody else can read the
    // ticket inside.
    EXPECT_EQ(ReadText(dir.path() + "/mode"), "600\n");
    EXPECT_EQ(ReadText(dir.path() + "/folder_mode"), "700\n");
    // The page sends the browser to the address with the ticket.
    const std::string page = ReadText(dir.path() + "/page");
    const std::string prefix = "http://127.0.0.1:" + std::to_string(server->Port()) + "/?ticket=";
    const size_t at = page.find("url=" + prefix);
    ASSERT_NE(at, std::string::npos) << page;
    // The ticket follows "url=", which is 4 characters, and the address before it; it has 32 hex
    // digits like the token.
    const std::string ticket = page.substr(at + 4 + prefix.size(), 32);
    EXPECT_EQ(ticket.find_first_not_of("0123456789abcdef"), std::string::npos) << page;
    // The page may hold the ticket but never the token, which stays valid as long as the server
    // runs.
    EXPECT_NE(ticket, server->Token());
    EXPECT_EQ(page.find(server->Token()), std::string::npos) << page;

    // The first request with it gets the cookie; any later one nothing.
    httplib::Result first = server->Client().Get("/?ticket=" + ticket);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 303);
    const std::string cookie =
        "velmora_token_" + std::to_string(server->Port()) + "=" + server->Token();
    // Only the start is compared, up to the semicolon: the attributes are checked where the
    // printed address is opened.
    EXPECT_EQ(first->get_header_value("Set-Cookie").rfind(cookie + ";", 0), 0u);
    httplib::Result again = server->Client().Get("/?ticket=" + ticket);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 403);
    // The second use is refused and must not hand out the cookie along with the refusal.
    EXPECT_EQ(again->get_header_value("Set-Cookie"), "");
    // The cookie from the ticket is a full one: it opens the page without a token in the address.
    httplib::Result opening = server->Client().Get("/", {{"Cookie", cookie}});
    ASSERT_TRUE(opening);
    EXPECT_EQ(opening->status, 200);

    // The page and its folder go with the server.
    EXPECT_TRUE(server->Process().Stop(SIGTERM, 30s));
    server.reset();
    // The whole folder is looked for and not just the file, so an empty folder left behind would
    // fail as well.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(page_path).parent_path()));
}

TEST(ServeBrowserPage, IsMadeThroughNoLinkPlantedAtItsFoldersName) {
    TempDir dir;
    const std::string elsewhere = dir.path() + "/elsewhere";
    std::filesystem::create_directory(elsewhere);
    // A link under the first name that will be drawn, leading to a folder that has to stay empty.
    std::filesystem::create_directory_symlink(elsewhere, dir.path() + "/velmora-serve-planted");
    int draws = 0;
    const std::string url = "http://127.0.0.1:8765/?ticket=0123456789abcdef0123456789abcdef";
    std::string path;
    {
        // The names come from the callback: the first draw gives the one already taken, later ones
        // a free one. The page must pass over the taken name and draw again, not use what is
        // there.
        velmora_serve::BrowserPage page(dir.path(), url,
                                        [&draws] { return draws++ == 0 ? "planted" : "drawn"; });
        path = page.Path();
        EXPECT_EQ(path, dir.path() + "/velmora-serve-drawn/open.html");
        struct stat file {
        }, folder{};
        // lstat describes a link itself and not its target, so a link in the place of the file or
        // folder would fail the type checks below.
        ASSERT_EQ(lstat(path.c_str(), &file), 0);
        ASSERT_EQ(lstat((dir.path() + "/velmora-serve-drawn").c_str(), &folder), 0);
        EXPECT_TRUE(S_ISREG(file.st_mode));
        // The mask takes in the set-user, set-group and sticky bits too, so the mode must be
        // exactly 0600 and nothing more.
        EXPECT_EQ(file.st_mode & 07777, 0600u);
        EXPECT_EQ(file.st_uid, getuid());
        EXPECT_TRUE(S_ISDIR(folder.st_mode));
        EXPECT_EQ(folder.st_mode & 07777, 0700u);
        // The address must appear unchanged inside the refresh tag, since that is all that sends
        // the browser on.
        EXPECT_NE(ReadText(path).find("<meta http-equiv=\"refresh\" content=\"0; url=" + url + "\">"),
                  std::string::npos)
            << ReadText(path);
        EXPECT_TRUE(std::filesystem::is_empty(elsewhere)) << "written through the planted link";
    }
    // The page has been destroyed with the block above and takes its own folder with it, while the
    // link it passed over and that link's target stay as they were.
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/velmora-serve-drawn"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() + "/velmora-serve-planted"));
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
}

TEST(CliServeOptions, APortAlreadyListenedOnIsRefused) {
    TempDir dir;
    Server first({"-f", ExampleFile("foreground.png")}, dir.path());
    ASSERT_TRUE(first.Up());
    const std::string port = std::to_string(first.Port());
    TempDir other_dir;
    // Given the port the first server holds, and a folder of its own so that the two outputs stay
    // apart.
    Server second({"-f", ExampleFile("foreground.png"), "--port", port}, other_dir.path());
    // The constructor stops waiting when the process ends, so this does not take the full minute.
    EXPECT_FALSE(second.Up()) << "two servers listen on port " << port;
    const RunResult r = second.Process().Wait();
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find("port " + port + ": Address already in use"), std::string::npos) << r.err;
    // The failed attempt must not disturb the server that had the port first.
    httplib::Result answer = first.Get("/api/controls");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
}

TEST(CliServeOptions, WrongRequestsAreUsageErrors) {
    TempDir dir;
    const std::string damaged = dir.path() + "/icc.jpg";
    // Written once and closed at the end of the statement, before any case reads it.
    std::ofstream(damaged, std::ios::binary) << JpegWithAOneByteIccTag();
    struct Case {
        std::vector<std::string> args;
        // 2 means the command line itself is wrong; 1 means it was understood but could not be
        // carried out, for a file that is missing or damaged or an address that cannot be listened
        // on. That is why --bind appears with both codes.
        int code;
        const char* says;
    } cases[] = {
        {{"serve"}, 2, "foreground"},
        {{"serve", "-f", ExampleFile("foreground.png"), "--port", "70000"}, 2, "--port"},
        {{"serve", "-f", ExampleFile("foreground.png"), "--depth", "16"}, 2, "--depth"},
        {{"serve", "-f", ExampleFile("foreground.png"), "--set", "Nope=1"}, 2, "Nope"},
        {{"serve", "-f", dir.path() + "/missing.png"}, 1, "no such file"},
        {{"serve", "-f", ExampleFile("foreground.png"), "-b", damaged}, 1, "damaged ICC profile"},
        {{"serve", "-f", ExampleFile("foreground.png"), "--bind", "256.1.1.1"}, 2, "--bind"},
        {{"serve", "-f", ExampleFile("foreground.png"), "--bind", "192.0.2.1"}, 1, "cannot listen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        // Run to its end and not through Server: every case has to stop by itself without serving
        // anything.
        const RunResult r = RunVelmora(c.args, dir.path());
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // Exactly one line end, so the message is a single line with no usage text or second error
        // after it.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

}  // namespace
