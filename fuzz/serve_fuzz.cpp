// velmora serve's answers to whatever a client sends: request bodies and
// query strings of any content, on any path, with right and wrong tokens,
// Host headers and content types. Every request must get an answer (never an
// exception, a crash or a leak): 200 only past the token, with a Host the
// README allows and, for a change, sent as JSON; a JSON error for every
// refusal, a PNG for every frame.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "access.h"
#include "driver/image_file.h"
#include "driver/image_ops.h"
#include "standin/user_text.h"
#include "look_session.h"
#include "resident_plugin.h"
#include "scratch_dir.h"
#include "serve_api.h"

namespace {

std::string g_dir;
const std::string kToken = "00112233445566778899aabbccddeeff";
constexpr int kPort = 8765;

const char* const kPaths[] = {
    "/api/set",  "/api/click", "/api/frame", "/api/controls", "/api/scene", "/api/preset",
    "/",         "/app.js",    "/style.css", "/index.html",   "/api/",      "/api/frame/../set",
    "//api/set", "/API/SET",   "/api/undo",  "/api/redo",     "/api/colour"};
const char* const kMethods[] = {"GET", "POST", "PUT", "DELETE", "OPTIONS", "get"};
const char* const kHosts[] = {
    "127.0.0.1:8765",    "localhost:8765", "localhost",  "LocalHost:8765", "127.0.0.1:8766",
    "evil.example:8765", "[::1]:8765",     "127.0.0.1:", ":8765",          ""};
const char* const kLabels[] = {"Wrap Width",
                               "View",
                               "Gamma Info",
                               "Silence Warnings",
                               "Blend Mode",
                               "Auto Detect Gamma",
                               "Left",
                               "Background Layer",
                               "gamma correction",
                               "Velmora v1.0.0",
                               ""};
const char* const kValues[] = {"3",      "-1",       "2000.5", "1e308",  "\"Wrap Matte\"", "true",
                               "null",   "[]",       "{}",     "\"(-\"", "\"background\"", "7",
                               "\"on\"", "1.5e-320", "\"\""};
// An input's colour space as the page changes it: good and wrong layers and
// names, and the empty one (what the files say).
const char* const kLayers[] = {"foreground", "background", "Foreground", "plate", ""};
const char* const kSpaces[] = {"sRGB", "linear", "Rec709", "srgb", "lineer", "ACEScg", ""};
const char* const kQueryKeys[] = {"view", "downsample", "frame", "token", "x", "format"};
const char* const kQueryValues[] = {
    "composition",          "input", "Wrap%20Matte", "3",   "0", "65", "-1", "1", "%00", "", "2x",
    "99999999999999999999", "half",  "png",          "over"};

// A header's value as the README's rules compare it: in lower case, without
// the white space around it.
std::string Folded(const std::string& value) { return standin::Lower(standin::Trim(value)); }

// Which Host headers reach the API, written from the README rather than
// taken from the server: this machine by the address the server listens on
// or as localhost, in any case, with the server's port or none, and white
// space around it allowed.
bool DocumentedHost(const std::string& header) {
    static const char* const kAllowed[] = {"127.0.0.1", "127.0.0.1:8765", "localhost",
                                           "localhost:8765"};
    const std::string host = Folded(header);
    return std::find(std::begin(kAllowed), std::end(kAllowed), host) != std::end(kAllowed);
}

// A change is sent as application/json, as the README says: the media type
// in any case, with parameters after a semicolon and white space around it.
bool DocumentedJsonType(const std::string& header) {
    return Folded(header.substr(0, header.find(';'))) == "application/json";
}

// Most requests are sent as JSON, so that the body parsers behind the
// server's content-type check are reached; a quarter carry another type or
// none, so that the refusal is reached too.
void AddContentType(FuzzedDataProvider& data, velmora_serve::ApiRequest* request) {
    static const char* const kJsonTypes[] = {"application/json", "application/json; charset=utf-8",
                                             " Application/JSON ", "application/json;"};
    static const char* const kOtherTypes[] = {"text/plain", "application/x-www-form-urlencoded",
                                              "multipart/form-data; boundary=x", "application/jsonp",
                                              "application/json5"};
    switch (data.ConsumeIntegralInRange<int>(0, 7)) {
    case 0:
    case 1:
    case 2:
    case 3: request->headers.emplace_back("Content-Type", kJsonTypes[0]); return;
    case 4:
        request->headers.emplace_back(
            "Content-Type",
            kJsonTypes[data.ConsumeIntegralInRange<size_t>(0, std::size(kJsonTypes) - 1)]);
        return;
    case 5:
        request->headers.emplace_back(
            "Content-Type",
            kOtherTypes[data.ConsumeIntegralInRange<size_t>(0, std::size(kOtherTypes) - 1)]);
        return;
    case 6: request->headers.emplace_back("Content-Type", data.ConsumeRandomLengthString(40)); return;
    default: return;
    }
}

std::string Body(FuzzedDataProvider& data) {
    switch (data.ConsumeIntegralInRange<int>(0, 5)) {
    case 0: return data.ConsumeRandomLengthString(2048);
    case 1: {
        std::string body = "{\"label\": \"";
        body += kLabels[data.ConsumeIntegralInRange<size_t>(0, std::size(kLabels) - 1)];
        body += "\", \"value\": ";
        body += kValues[data.ConsumeIntegralInRange<size_t>(0, std::size(kValues) - 1)];
        body += "}";
        return body;
    }
    case 2: return "{\"label\": " + data.ConsumeRandomLengthString(64) + "}";
    case 3: {
        // A preset file for POST /api/preset: good settings, then one that
        // may be refused part-way.
        nlohmann::json preset = {{"preset_format", 1},
                                 {"effect", "Velmora"},
                                 {"match_name", "QVRN"},
                                 {"effect_version", "1.0.0"}};
        preset["controls"] = nlohmann::json::array(
            {{{"disk_id", 9}, {"label", "Wrap Width"}, {"value", 250}},
             {{"disk_id", data.ConsumeIntegralInRange<int>(0, 40)},
              {"label", "?"},
              {"value", nlohmann::json::parse(
                            kValues[data.ConsumeIntegralInRange<size_t>(0, std::size(kValues) - 1)],
                            nullptr, false)}}});
        return nlohmann::json{{"name", "p.json"}, {"file", preset.dump()}}.dump();
    }
    case 4:
        return nlohmann::json{
            {"layer", kLayers[data.ConsumeIntegralInRange<size_t>(0, std::size(kLayers) - 1)]},
            {"space", kSpaces[data.ConsumeIntegralInRange<size_t>(0, std::size(kSpaces) - 1)]}}
            .dump();
    default: return std::string(data.ConsumeIntegralInRange<size_t>(0, 70000), '{');
    }
}

std::string Query(FuzzedDataProvider& data) {
    if (data.ConsumeBool()) return data.ConsumeRandomLengthString(256);
    std::string query;
    const int n = data.ConsumeIntegralInRange<int>(0, 4);
    for (int k = 0; k < n; ++k) {
        if (k) query += '&';
        query += kQueryKeys[data.ConsumeIntegralInRange<size_t>(0, std::size(kQueryKeys) - 1)];
        query += '=';
        query +=
            data.ConsumeBool()
                ? kQueryValues[data.ConsumeIntegralInRange<size_t>(0, std::size(kQueryValues) - 1)]
                : data.ConsumeRandomLengthString(24);
    }
    return query;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_dir = velmora_fuzz::ScratchDir("serve-fuzz");
    velmora_fuzz::KeepPluginResident();
    const velmora_driver::Image fg = velmora_driver::SyntheticForeground(12, 9);
    velmora_driver::OutputFormat format;
    format.depth = 8;
    velmora_driver::WriteImage(fg, g_dir + "/fg.png", g_dir + "/fg.png", format);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    FuzzedDataProvider data(bytes, size);
    velmora_serve::SceneSettings scene;
    scene.foreground = g_dir + "/fg.png";
    scene.plugin = VELMORA_PLUGIN_PATH;
    scene.threads = 1;
    scene.quiet = true;
    velmora_serve::LookSession session(scene);
    velmora_serve::Access access(kToken, "127.0.0.1", kPort);
    velmora_serve::ServeApi api(session, access);

    const int requests = data.ConsumeIntegralInRange<int>(1, 4);
    for (int r = 0; r < requests; ++r) {
        velmora_serve::ApiRequest request;
        request.method = kMethods[data.ConsumeIntegralInRange<size_t>(0, std::size(kMethods) - 1)];
        request.path = data.ConsumeBool()
                           ? kPaths[data.ConsumeIntegralInRange<size_t>(0, std::size(kPaths) - 1)]
                           : data.ConsumeRandomLengthString(64);
        httplib::Params query;
        httplib::detail::parse_query_text(Query(data), query);
        request.query.insert(query.begin(), query.end());
        const std::string host =
            data.ConsumeBool() ? kHosts[data.ConsumeIntegralInRange<size_t>(0, std::size(kHosts) - 1)]
                               : data.ConsumeRandomLengthString(40);
        request.headers.emplace_back("Host", host);
        const int token = data.ConsumeIntegralInRange<int>(0, 3);
        if (token == 1) request.headers.emplace_back("X-Velmora-Token", kToken);
        if (token == 2)
            request.headers.emplace_back("x-velmora-token", data.ConsumeRandomLengthString(40));
        if (token == 3)
            request.headers.emplace_back("Cookie", data.ConsumeBool()
                                                       ? "velmora_token_8765=" + kToken
                                                       : data.ConsumeRandomLengthString(80));
        AddContentType(data, &request);
        request.body = Body(data);

        // A preset refused part-way leaves the settings as they were.
        const bool loading = request.method == "POST" && request.path == "/api/preset";
        const std::string before = loading ? session.ControlsJson() : std::string();
        // So does a refused colour space.
        const velmora_driver::SceneColour colour_before = session.Colour();
        const velmora_serve::ApiAnswer answer = api.Handle(request);
        if (loading && answer.status == 400 && session.ControlsJson() != before) std::abort();
        const velmora_driver::SceneColour colour_after = session.Colour();
        if (answer.status >= 400 && (colour_after.working != colour_before.working ||
                                     colour_after.foreground.space != colour_before.foreground.space))
            std::abort();
        if (answer.status < 200 || answer.status > 599) std::abort();
        if (answer.status < 400 && !DocumentedHost(host)) std::abort();
        if (answer.status < 400 && request.method != "GET" && request.method != "HEAD" &&
            !DocumentedJsonType(request.Header("Content-Type")))
            std::abort();
        if (answer.status >= 400 && (answer.content_type != "application/json" ||
                                     answer.body.find("\"error\"") == std::string::npos))
            std::abort();
        if (answer.status == 200 && answer.content_type == "image/png" &&
            answer.body.compare(0, 4, "\x89PNG") != 0)
            std::abort();
        if (answer.status == 200 && answer.content_type == "application/octet-stream") {
            // Half-float RGBA, as large as its headers say.
            long width = -1, height = -1;
            for (const auto& [name, value] : answer.headers) {
                if (name == "X-Velmora-Width") width = std::stol(value);
                if (name == "X-Velmora-Height") height = std::stol(value);
            }
            if (width < 1 || height < 1 || answer.body.size() != size_t(width * height * 8))
                std::abort();
        }
    }
    return 0;
}
