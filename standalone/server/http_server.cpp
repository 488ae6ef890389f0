#include "http_server.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include <httplib.h>

#include "driver/cli_error.h"
#include "serve_api.h"

namespace velmora_serve {

struct HttpServer::Impl {
    httplib::Server server;
};

HttpServer::HttpServer() : impl_(std::make_unique<Impl>()) {
    httplib::Server& s = impl_->server;
    // The library's default adds SO_REUSEPORT, with which a second server
    // binds the same port and the kernel shares the connections between
    // them. SO_REUSEADDR alone still lets a stopped server's port be taken
    // again at once, while a port that is listened on stays refused.
    s.set_socket_options([](socket_t sock) {
        const int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    s.set_payload_max_length(kMaxBodyBytes);
    // Idle keep-alive connections hold a worker; a short wait lets Stop
    // finish soon after the last request.
    s.set_keep_alive_timeout(1);
    s.set_read_timeout(5);
    // Headers and body go out in separate writes; without this the body
    // waits for the client's delayed acknowledgement of the headers.
    s.set_tcp_nodelay(true);
    s.set_write_timeout(5);
    // The library's own refusals (too large, unreadable) in the API's form.
    s.set_error_handler(httplib::Server::HandlerWithResponse(
        [](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        std::string message = "request refused (HTTP " + std::to_string(res.status) + ")";
        if (res.status == 413)
            message = "request body over " + std::to_string(kMaxBodyBytes / 1024) + " KiB";
        else if (res.status == 414)
            message = "address too long";
        else if (res.status == 400)
            message = "unreadable request";
        res.set_content("{\"error\":\"" + message + "\"}\n", "application/json");
        return httplib::Server::HandlerResponse::Handled;
    }));
}

HttpServer::~HttpServer() = default;

int HttpServer::Bind(const std::string& address, int port) {
    httplib::Server& s = impl_->server;
    errno = 0;
    if (port == 0) {
        const int bound = s.bind_to_any_port(address);
        if (bound < 0)
            throw velmora_cli::CliError("--bind", "cannot listen on " + address + ": " +
                                                      std::strerror(errno));
        return bound;
    }
    if (!s.bind_to_port(address, port))
        throw velmora_cli::CliError("--port", "cannot listen on " + address + " port " +
                                                  std::to_string(port) + ": " +
                                                  std::strerror(errno));
    return port;
}

bool HttpServer::Run(ServeApi& api) {
    auto handle = [&api](const httplib::Request& req, httplib::Response& res) {
        ApiRequest request;
        request.method = req.method;
        request.path = req.path;
        request.query.insert(req.params.begin(), req.params.end());
        request.headers.assign(req.headers.begin(), req.headers.end());
        request.body = req.body;
        ApiAnswer answer = api.Handle(request);
        res.status = answer.status;
        for (auto& [name, value] : answer.headers) res.set_header(name, value);
        // A frame is megabytes: moved into the response, not copied.
        res.body = std::move(answer.body);
        res.set_header("Content-Type", answer.content_type);
    };
    httplib::Server& s = impl_->server;
    s.Get(".*", handle);
    s.Post(".*", handle);
    s.Put(".*", handle);
    s.Patch(".*", handle);
    s.Delete(".*", handle);
    s.Options(".*", handle);
    return s.listen_after_bind();
}

bool HttpServer::Running() const { return impl_->server.is_running(); }

void HttpServer::Stop() { impl_->server.stop(); }

}  // namespace velmora_serve
