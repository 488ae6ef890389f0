// The requests `velmora serve` answers, apart from the sockets: the page's
// files and the /api/ calls, each checked for its Host header and token
// first. The HTTP server hands every request here; tests and the fuzz
// target call it directly too.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "access.h"
#include "look_session.h"

namespace velmora_serve {

// Larger bodies are refused (413) before they are read.
constexpr size_t kMaxBodyBytes = 64 * 1024;

struct ApiRequest {
    std::string method;                             // GET, POST, ...
    std::string path;                               // without the query
    std::multimap<std::string, std::string> query;  // decoded
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The first header called `name`, case-insensitively; empty if none.
    std::string Header(const std::string& name) const;
};

struct ApiAnswer {
    int status = 200;
    std::string content_type = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

class ServeApi {
public:
    ServeApi(LookSession& session, Access& access) : session_(session), access_(access) {}

    // Never throws: every failure is an answer (4xx for the request's
    // faults, 500 for the server's, with {"error": message}).
    ApiAnswer Handle(const ApiRequest& request);
    // Whether a request's X-Velmora-Token and Cookie fields hold the token,
    // known from its head alone.
    bool CarriesToken(const std::string& token_header, const std::string& cookie_header) const {
        return access_.TokenAccepted(token_header, cookie_header);
    }

private:
    ApiAnswer Route(const ApiRequest& request);
    ApiAnswer Controls();
    ApiAnswer Set(const ApiRequest& request);
    ApiAnswer Click(const ApiRequest& request);
    ApiAnswer Frame(const ApiRequest& request);
    ApiAnswer Scene();
    ApiAnswer Preset(const ApiRequest& request);
    ApiAnswer LoadPreset(const ApiRequest& request);
    ApiAnswer Colour(const ApiRequest& request);

    LookSession& session_;
    Access& access_;
};

// {"error": message} with `status`.
ApiAnswer ErrorAnswer(int status, const std::string& message);

}  // namespace velmora_serve
