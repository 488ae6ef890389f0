/*
 * Turns one parsed HTTP request into one answer for the page. Handle wraps Route, so that
 * exceptions become JSON errors and every answer gets the same security headers. Route runs its
 * checks in a fixed order, host, body size, origin, content type, then token, before it picks a
 * call or a page file. The calls read their arguments from the JSON body or the query, hand them
 * to the shared session_, and wrap what it returns; those that change the look answer with the new
 * controls, messages and undo counts from ChangeAnswer.
 */
#include "serve_api.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>
#include <new>

#include <nlohmann/json.hpp>

#include "driver/driver_error.h"
#include "driver/colour_spaces.h"
#include "driver/number_ranges.h"
#include "page_files.h"
#include "render_command_line.h"
#include "driver/number_text.h"
#include "standin/user_text.h"

namespace velmora_serve {

using nlohmann::json;
using standin::Lower;
using velmora_driver::DriverError;

namespace {

// A template so that it takes both json, which sorts its keys, and ordered_json, which keeps them
// as inserted. dump() throws on text that is not UTF-8; Handle turns that into a 500.
template <typename Json>
ApiAnswer JsonAnswer(const Json& value, int status = 200) {
    ApiAnswer answer;
    answer.status = status;
    answer.body = value.dump();
    answer.body += '\n';
    return answer;
}

// The parser's reason for refusing a body, without the bytes it read last
// (the body's, which may be anything) and without its own numbering.
std::string ParseReason(const json::exception& e) {
    // The library's text for this case quotes the number as sent, so a fixed phrase replaces it.
    if (dynamic_cast<const json::out_of_range*>(&e)) return "a number out of range";
    std::string reason = e.what();
    const size_t tag_end = reason.find("] ");
    if (reason.rfind("[json.exception.", 0) == 0 && tag_end != std::string::npos)
        reason.erase(0, tag_end + 2);
    const size_t last_read = reason.find("; last read");
    if (last_read != std::string::npos) reason.erase(last_read);
    return reason;
}

// A body that must be a JSON object; 400 with the parser's reason otherwise.
bool ParseObject(const std::string& body, json* object, ApiAnswer* refusal) {
    try {
        *object = json::parse(body);
    } catch (const json::exception& e) {  // parse_error, out_of_range for 1e400
        *refusal = ErrorAnswer(400, "bad JSON: " + ParseReason(e));
        return false;
    }
    // A body such as [1] or 3 parses without error but has no fields to look up, so it is refused
    // separately.
    if (!object->is_object()) {
        *refusal = ErrorAnswer(400, "bad JSON: expected an object");
        return false;
    }
    return true;
}

// On failure `text` is left alone and `refusal` holds the finished 400, which the caller returns
// as it is. An empty string counts as text and passes.
bool TextField(const json& object, const char* key, std::string* text, ApiAnswer* refusal) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        *refusal = ErrorAnswer(400, std::string("\"") + key + "\" must be given as text");
        return false;
    }
    *text = it->get<std::string>();
    return true;
}

// A value as --set takes it: numbers in the shortest text that reads back
// the same, true/false as on/off.
bool ValueText(const json& value, std::string* text) {
    // Text passes unchanged, true becomes "on", and the whole number 5 becomes "5" through dump();
    // only floating-point values go through NumberText. Null, arrays and objects return false,
    // which Set answers with a 400.
    if (value.is_string()) {
        *text = value.get<std::string>();
    } else if (value.is_boolean()) {
        *text = value.get<bool>() ? "on" : "off";
    } else if (value.is_number()) {
        *text = value.is_number_float() ? velmora_driver::NumberText(value.get<double>())
                                        : value.dump();
    } else {
        return false;
    }
    return true;
}

// The controls keep the order of their keys as /api/controls gives them.
nlohmann::ordered_json ChangeAnswer(const ChangeResult& result) {
    nlohmann::ordered_json answer;
    // The session gives the controls as JSON text. Parsing it nests them as an object in the
    // answer instead of a quoted string, and the ordered type is what keeps their keys in order.
    answer["controls"] = nlohmann::ordered_json::parse(result.controls_json);
    answer["messages"] = result.messages;
    answer["undo"] = result.undo_steps;
    answer["redo"] = result.redo_steps;
    return answer;
}

// The page's colour: the working space, each input's space and why, the
// names it can choose among, and the display transform from the working
// space to sRGB (a matrix to linear Rec.709 and the sRGB curve for a linear
// working space; none for one that is already display-encoded).
nlohmann::ordered_json SceneColourJson(const velmora_driver::SceneColour& colour,
                                       const velmora_driver::ColourSettings& settings) {
    nlohmann::ordered_json c;
    c["raw"] = colour.raw;
    // With raw colour the answer holds "raw" alone, so a reader must check it before looking for
    // any other key.
    if (colour.raw) return c;
    c["config"] = velmora_driver::ColourConfigName();
    c["working"] = colour.working;
    c["working_reason"] = colour.working_reason;
    auto layer = [](const velmora_driver::FileColour& f, const std::string& given) {
        nlohmann::ordered_json l;
        l["space"] = f.space;
        l["reason"] = f.reason;
        l["given"] = given;
        return l;
    };
    c["foreground"] = layer(colour.foreground, settings.foreground_space);
    // Without a background space the key is left out altogether, not sent empty.
    if (!colour.background.space.empty())
        c["background"] = layer(colour.background, settings.background_space);
    c["spaces"] = velmora_driver::ColourSpaceNames();
    const velmora_driver::DisplayTransform display =
        velmora_driver::DisplayTransformOf(colour.working);
    c["display"] = display.encode ? "srgb" : "none";
    c["matrix"] = display.matrix;
    c["display_exact"] = display.exact;
    return c;
}

// A key that is missing and one given with no value both come back empty. Where the difference
// matters, as for the token and the ticket, Route asks query.count instead.
std::string QueryValue(const ApiRequest& request, const std::string& key) {
    const auto it = request.query.find(key);
    return it == request.query.end() ? std::string() : it->second;
}

void SecurityHeaders(ApiAnswer* answer) {
    // The page's own files and the frames it asks for, nothing else; never
    // inside another site's frame; nothing kept by caches.
    answer->headers.emplace_back(
        "Content-Security-Policy",
        "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' blob:; "
        "connect-src 'self' blob:; frame-ancestors 'none'; base-uri 'none'; form-action 'none'");
    answer->headers.emplace_back("X-Content-Type-Options", "nosniff");
    answer->headers.emplace_back("Referrer-Policy", "no-referrer");
    answer->headers.emplace_back("Cache-Control", "no-store");
}

}  // namespace

// Both sides are lowercased for the comparison, as header names ignore case. The first match in
// the order of `headers` wins, and an absent header reads as empty, so the checks in Route see ""
// for it.
std::string ApiRequest::Header(const std::string& name) const {
    const std::string wanted = Lower(name);
    for (const auto& [key, value] : headers)
        if (Lower(key) == wanted) return value;
    return {};
}

ApiAnswer ErrorAnswer(int status, const std::string& message) {
    // A message may quote what the client sent (a query's value): bytes
    // that are not UTF-8 are replaced rather than making the answer fail.
    ApiAnswer answer;
    answer.status = status;
    // The arguments before the error handler are dump's own defaults, compact output on one line;
    // they are spelled out only to reach the handler.
    answer.body = json{{"error", message}}.dump(-1, ' ', false, json::error_handler_t::replace);
    answer.body += '\n';
    return answer;
}

// The handlers run from the particular to the general: the JSON and bad_alloc exceptions derive
// from std::exception, so its handler must stay last or it would take them first.
ApiAnswer ServeApi::Handle(const ApiRequest& request) {
    ApiAnswer answer;
    try {
        answer = Route(request);
    } catch (const DriverError& e) {
        // A usage error is the request's fault and gives 400; any other driver error gives 500.
        answer = ErrorAnswer(e.IsUsage() ? 400 : 500, e.What() + ": " + e.Why());
    } catch (const json::exception& e) {
        answer = ErrorAnswer(500, e.what());
    } catch (const std::bad_alloc&) {
        answer = ErrorAnswer(500, "out of memory");
    } catch (const std::exception& e) {
        answer = ErrorAnswer(500, e.what());
    }
    // Set after the try block, so that refusals and errors carry these headers as well as
    // successful answers.
    SecurityHeaders(&answer);
    return answer;
}

ApiAnswer ServeApi::Route(const ApiRequest& request) {
    // Comes before everything else. A foreign name that resolves to this machine still arrives
    // with that name in Host, and it is turned away before any token or ticket is looked at.
    if (!access_.HostAllowed(request.Header("Host")))
        return ErrorAnswer(403, "this server answers only to its own address or localhost");
    if (request.body.size() > kMaxBodyBytes)
        return ErrorAnswer(413, "request body over " + std::to_string(kMaxBodyBytes / 1024) + " KiB");

    // GET and HEAD skip the origin and content type checks below; every other method must pass
    // both, even with a valid token.
    const bool safe = request.method == "GET" || request.method == "HEAD";
    if (!safe && !access_.FromOwnPage(request.Header("Origin"), request.Header("Sec-Fetch-Site")))
        return ErrorAnswer(403, "changes are taken from this server's own page only");
    // Another site's page can send a form or text/plain without asking; a
    // JSON body it cannot send unless the server allows it, which it does not.
    if (!safe && !IsJsonType(request.Header("Content-Type")))
        return ErrorAnswer(415, "a change is sent as application/json");

    // Opening the printed address or the ticket the browser was started
    // with: the token becomes the page's cookie and leaves the address bar.
    const bool opening = request.method == "GET" && request.path == "/";
    const bool by_token = opening && request.query.count("token");
    // When both are given the token decides and the ticket is not redeemed.
    const bool by_ticket = opening && !by_token && request.query.count("ticket");
    if (by_token && !SameSecret(QueryValue(request, "token"), access_.Token()))
        return ErrorAnswer(403, "wrong token");
    if (by_ticket && !access_.RedeemTicket(QueryValue(request, "ticket")))
        return ErrorAnswer(403,
                           "this ticket was used or replaced: open the address velmora "
                           "serve printed, with its token");
    // A 303 makes the browser fetch "/" again with GET and no query. That second request skips
    // this block and is let in by its cookie at the TokenAccepted check below.
    if (by_token || by_ticket) {
        ApiAnswer answer;
        answer.status = 303;
        answer.content_type = "text/plain; charset=utf-8";
        answer.headers.emplace_back("Set-Cookie", access_.SetCookieValue());
        answer.headers.emplace_back("Location", "/");
        return answer;
    }
    // Everything from here on needs the token, the page's own files included. Unknown paths get
    // this 403 too, so the 404s below are seen only by a caller who holds it.
    if (!access_.TokenAccepted(request.Header("X-Velmora-Token"), request.Header("Cookie")))
        return ErrorAnswer(403, "missing or wrong token: open the address velmora serve printed");

    // HEAD is neither of these, so although it passes the checks above as a safe method, known
    // calls and page files answer it with 405.
    const bool get = request.method == "GET", post = request.method == "POST";
    const std::string& path = request.path;
    if (path.rfind("/api/", 0) == 0) {
        struct Route {
            const char* path;
            bool get, post;
        };
        // The table decides which calls exist and which methods they take; the chain of ifs below
        // does the dispatch. A new call needs both, because a row without its own if would fall
        // through to the preset calls.
        static const Route kRoutes[] = {{"/api/controls", true, false}, {"/api/set", false, true},
                                        {"/api/click", false, true},    {"/api/frame", true, false},
                                        {"/api/scene", true, false},    {"/api/preset", true, true},
                                        {"/api/undo", false, true},     {"/api/redo", false, true},
                                        {"/api/colour", false, true}};
        for (const Route& r : kRoutes) {
            if (path != r.path) continue;
            // A POST to /api/frame, for example, gives "/api/frame takes GET".
            if (!(get && r.get) && !(post && r.post))
                return ErrorAnswer(405, path + " takes " +
                                            (r.get && r.post ? "GET or POST"
                                             : r.post        ? "POST"
                                                             : "GET"));
            if (path == "/api/controls") return Controls();
            if (path == "/api/set") return Set(request);
            if (path == "/api/click") return Click(request);
            if (path == "/api/frame") return Frame(request);
            if (path == "/api/scene") return Scene();
            if (path == "/api/colour") return Colour(request);
            if (path == "/api/undo") return JsonAnswer(ChangeAnswer(session_.Undo()));
            if (path == "/api/redo") return JsonAnswer(ChangeAnswer(session_.Redo()));
            // Only /api/preset gets this far. The table has already limited it to GET or POST, so
            // anything that is not POST is a GET.
            return post ? LoadPreset(request) : Preset(request);
        }
        return ErrorAnswer(404, "no such call: " + path);
    }
    if (!get) return ErrorAnswer(405, "the page's files take GET");
    const PageFile* file = FindPageFile(path);
    if (!file) return ErrorAnswer(404, "not found");
    ApiAnswer answer;
    answer.content_type = file->content_type;
    // Copied by size, not up to a terminator, so a file may hold zero bytes.
    answer.body.assign(reinterpret_cast<const char*>(file->data), file->size);
    return answer;
}

ApiAnswer ServeApi::Controls() {
    ApiAnswer answer;
    // Already JSON text, so it is sent as it stands and not parsed and dumped again.
    answer.body = session_.ControlsJson();
    return answer;
}

ApiAnswer ServeApi::Set(const ApiRequest& request) {
    json object;
    ApiAnswer refusal;
    std::string label, value;
    // The order matters: TextField runs only when ParseObject succeeded, and `refusal` comes from
    // whichever failed first. The other calls that read a body follow the same pattern.
    if (!ParseObject(request.body, &object, &refusal) ||
        !TextField(object, "label", &label, &refusal))
        return refusal;
    const auto it = object.find("value");
    if (it == object.end() || !ValueText(*it, &value))
        return ErrorAnswer(400, "\"value\" must be a number, a text or true/false");
    // Changes of one gesture (a slider dragged) undo as one.
    long gesture = 0;
    // The field is optional. Without it `gesture` stays 0, and since clients must count from 1, no
    // number they send can be mistaken for that.
    if (const auto g = object.find("gesture"); g != object.end()) {
        // The type is tested first because get<long>() throws on text, which would end as a 500
        // instead of this 400. A value written 2.0 is a floating-point number and is refused too.
        if (!g->is_number_integer() || g->get<long>() < 1)
            return ErrorAnswer(400, "\"gesture\" must be a whole number from 1");
        gesture = g->get<long>();
    }
    return JsonAnswer(ChangeAnswer(session_.Set(label, value, gesture)));
}

ApiAnswer ServeApi::Colour(const ApiRequest& request) {
    json object;
    ApiAnswer refusal;
    std::string layer, space;
    if (!ParseObject(request.body, &object, &refusal) ||
        !TextField(object, "layer", &layer, &refusal) ||
        !TextField(object, "space", &space, &refusal))
        return refusal;
    // Only the presence and type of the two fields are checked here; their text goes to the
    // session unchanged, and a DriverError it throws gets its status in Handle.
    return JsonAnswer(ChangeAnswer(session_.SetColourSpace(layer, space)));
}

ApiAnswer ServeApi::LoadPreset(const ApiRequest& request) {
    json object;
    ApiAnswer refusal;
    std::string name, file;
    if (!ParseObject(request.body, &object, &refusal) || !TextField(object, "file", &file, &refusal))
        return refusal;
    // The name is optional and falls back to "preset", but one that is present and not text is
    // still refused, not replaced by the default.
    name = "preset";
    if (object.contains("name") && !TextField(object, "name", &name, &refusal)) return refusal;
    return JsonAnswer(ChangeAnswer(session_.LoadPreset(file, name)));
}

ApiAnswer ServeApi::Click(const ApiRequest& request) {
    json object;
    ApiAnswer refusal;
    std::string label;
    if (!ParseObject(request.body, &object, &refusal) ||
        !TextField(object, "label", &label, &refusal))
        return refusal;
    return JsonAnswer(ChangeAnswer(session_.Click(label)));
}

// Reads the query in full before rendering, so a bad argument is refused without the cost of a
// frame. Arguments that are missing or empty keep the defaults of ViewerFrameRequest, except the
// frame number, which starts at the session's first frame.
ApiAnswer ServeApi::Frame(const ApiRequest& request) {
    ViewerFrameRequest frame;
    // front() needs at least one frame in the session; Scene relies on the same.
    frame.frame = session_.Frames().front();
    const std::string view = QueryValue(request, "view");
    const std::string downsample = QueryValue(request, "downsample");
    const std::string frame_text = QueryValue(request, "frame");
    const std::string format = QueryValue(request, "format");
    // "png" and no format at all both leave the default in place; any other word is refused.
    if (format == "half")
        frame.format = FrameFormat::kHalf;
    else if (!format.empty() && format != "png")
        return ErrorAnswer(400, "format: expected half or png, got '" + format + "'");
    if (!downsample.empty()) {
        // A number outside the range is refused, not clamped: 0 and 65 both give the 400 below.
        const std::optional<long long> number = velmora_driver::WholeIn(downsample, {1, 64});
        if (!number)
            return ErrorAnswer(
                400, "downsample: expected a whole number from 1 to 64, got '" + downsample + "'");
        frame.downsample = int(*number);
    }
    if (!frame_text.empty()) {
        // The upper bound also fits a 32-bit long, so the conversion below loses nothing.
        const std::optional<long long> number = velmora_driver::WholeIn(frame_text, {0, 999999999});
        if (!number)
            return ErrorAnswer(400, "frame: expected a frame number, got '" + frame_text + "'");
        frame.frame = long(*number);
    }
    if (!view.empty()) {
        // These three words are matched in any case and before the session is asked, so a View
        // with one of these names could not be reached through this argument.
        const std::string v = Lower(view);
        if (v == "input") {
            frame.special = SpecialView::kInput;
        } else if (v == "over") {
            frame.special = SpecialView::kOver;
        } else if (v == "composition") {
            frame.composition = true;
        } else {
            // Zero stands for "not found", so a View's value must never be 0.
            const int value = session_.ViewValue(view);
            if (!value) return ErrorAnswer(400, "view: no such View: '" + view + "'");
            frame.view = value;
        }
    }
    EncodedFrame encoded = session_.Frame(frame);
    ApiAnswer answer;
    answer.body = std::move(encoded.bytes);
    // The half format is sent as plain bytes, so the size and the kind of alpha travel in headers;
    // the page needs them to read the body. The PNG branch sends none of the three.
    if (frame.format == FrameFormat::kHalf) {
        answer.content_type = "application/octet-stream";
        answer.headers.emplace_back("X-Velmora-Width", std::to_string(encoded.width));
        answer.headers.emplace_back("X-Velmora-Height", std::to_string(encoded.height));
        answer.headers.emplace_back("X-Velmora-Alpha",
                                    encoded.associated ? "associated" : "straight");
    } else {
        answer.content_type = "image/png";
    }
    char ms[32];
    // One decimal place: 12.34 is sent as "12.3".
    std::snprintf(ms, sizeof ms, "%.1f", encoded.render_ms);
    answer.headers.emplace_back("X-Velmora-Render-Ms", ms);
    return answer;
}

// Built as plain json, so the keys come out sorted, those of the nested colour object included;
// readers must go by name and not by position.
ApiAnswer ServeApi::Scene() {
    json scene;
    scene["width"] = session_.Width();
    scene["height"] = session_.Height();
    scene["depth"] = session_.Depth();
    scene["linear"] = session_.Linear();
    scene["output"] = session_.OutputName();
    scene["alpha"] = session_.OutputAlpha() == velmora_driver::AlphaConvention::kAssociated
                         ? "associated"
                         : "straight";
    scene["first_frame"] = session_.Frames().front();
    scene["last_frame"] = session_.Frames().back();
    scene["sequence"] = session_.IsSequence();
    // Tells only whether there is a background, not its path.
    scene["background"] = !session_.Settings().background.empty();
    scene["composition"] = true;
    scene["colour"] = SceneColourJson(session_.Colour(), session_.GivenColour());
    scene["messages"] = session_.TakeStartupMessages();
    return JsonAnswer(scene);
}

ApiAnswer ServeApi::Preset(const ApiRequest& request) {
    // The page's Composition toggle: the command renders what it shows.
    const std::string composite = QueryValue(request, "composition");
    // Empty or missing counts as off, and only "1" turns it on. Words such as "true" are refused,
    // not guessed at.
    if (!composite.empty() && composite != "0" && composite != "1")
        return ErrorAnswer(400, "composition: expected 0 or 1, got '" + composite + "'");
    const LookSession::PresetFile preset = session_.Preset(composite == "1");
    nlohmann::ordered_json answer;
    answer["name"] = "velmora-preset.json";
    // The preset goes out as one text under "file", the same key and form that LoadPreset reads,
    // so the page can send it back unchanged.
    answer["file"] = preset.text;
    answer["command"] = preset.command;
    return JsonAnswer(answer);
}

}  // namespace velmora_serve
