#include "http_server.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>

#include <httplib.h>

#include "connection_guard.h"
#include "connection_stream.h"
#include "connection_threads.h"
#include "command_line/cli_error.h"
#include "request_head.h"
#include "serve_api.h"

namespace velmora_serve {

namespace {

using Clock = ConnectionStream::Clock;

// A browser opens up to six connections to a server; more from one address
// at once are a client misbehaving.
constexpr size_t kConnectionsPerAddress = 16;
// Connections open at once from all addresses; past it a new one closes the
// oldest that has not shown the token.
constexpr size_t kMaxConnections = 64;
// Each connection being served has a thread. There are more threads than
// connections kept, so that a new connection always finds one to be
// admitted on while those it closes end.
constexpr size_t kMaxThreads = 2 * kMaxConnections;
// From the first byte a request may take until it is read whole, head and
// body; on this machine or its network a request takes milliseconds.
constexpr std::chrono::seconds kRequestReadTime{10};
constexpr std::chrono::seconds kWriteTimeout{5};
constexpr std::chrono::seconds kLingerTime{1};
constexpr size_t kLingerBytes = 256 * 1024;

// An answer the library never sees: the request was refused before it.
void SendRefusal(ConnectionStream& stream, int status, const std::string& message) {
    const std::string body = ErrorAnswer(status, message).body;
    std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + StatusText(status) +
                         "\r\nContent-Type: application/json\r\nContent-Length: " +
                         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    for (size_t sent = 0; sent < answer.size();) {
        const ssize_t n = stream.write(answer.data() + sent, answer.size() - sent);
        if (n <= 0) return;
        sent += size_t(n);
    }
}

}  // namespace

// The library's server with the connection handling of its own: every
// request's head is judged by JudgeRequestHead and its body read whole
// within a deadline before the library reads them, and the guard bounds and
// closes connections, keeping those whose request carries the token.
class GuardedServer final : public httplib::Server {
public:
    // Whether a request's X-Velmora-Token and Cookie fields hold the token.
    using TokenCheck = std::function<bool(const std::string&, const std::string&)>;

    GuardedServer() : guard_(kConnectionsPerAddress, kMaxConnections) {
        new_task_queue = [] { return new ConnectionThreads(kMaxThreads); };
        limits_.max_body = kMaxBodyBytes;
    }
    ConnectionGuard& Guard() { return guard_; }
    // The library listens with a backlog of 5: connections beyond it while
    // the listening thread hands the last ones over lose their first SYN
    // and wait a second for the next. Listening again sets a longer one.
    void LongerBacklog() { ::listen(svr_sock_, SOMAXCONN); }
    void SetTokenCheck(TokenCheck check) { token_check_ = std::move(check); }

private:
    enum class Head { kIn, kGone, kRefused };
    bool process_and_close_socket(socket_t sock) override;
    // Reads the next request's head into `stream`, and then its body.
    Head ReadRequest(ConnectionStream& stream, uint64_t id, Clock::duration first_byte_wait);
    Head ReadHead(ConnectionStream& stream, Clock::duration first_byte_wait,
                  Clock::time_point& deadline, HeadVerdict& verdict);
    // Waits for more of the request's `part` ("headers", "body"): kIn when
    // bytes came, kRefused with 408 sent at the deadline.
    static Head ReceiveMore(ConnectionStream& stream, Clock::time_point deadline, const char* part);

    ConnectionGuard guard_;
    HeadLimits limits_;
    TokenCheck token_check_;
};

GuardedServer::Head GuardedServer::ReadRequest(ConnectionStream& stream, uint64_t id,
                                               Clock::duration first_byte_wait) {
    Clock::time_point deadline;
    HeadVerdict head;
    const Head read = ReadHead(stream, first_byte_wait, deadline, head);
    if (read != Head::kIn) return read;
    const std::string_view bytes = stream.Unread().substr(0, head.length);
    if (token_check_ && token_check_(std::string(HeadField(bytes, "X-Velmora-Token")),
                                     std::string(HeadField(bytes, "Cookie"))))
        guard_.ShowedToken(id);
    // The body is read here, where a stop or a newer connection can still
    // close the connection, and whole or not at all: a body cut short by
    // the deadline ends the connection, so that no rest of it is ever read
    // as a request of its own.
    const size_t whole = head.length + size_t(head.content_length);
    while (stream.Unread().size() < whole) {
        const Head more = ReceiveMore(stream, deadline, "body");
        if (more != Head::kIn) return more;
    }
    return Head::kIn;
}

GuardedServer::Head GuardedServer::ReceiveMore(ConnectionStream& stream, Clock::time_point deadline,
                                               const char* part) {
    switch (stream.Receive(deadline)) {
    case ConnectionStream::Received::kBytes: return Head::kIn;
    case ConnectionStream::Received::kEnd: return Head::kGone;
    case ConnectionStream::Received::kTimeout: break;
    }
    SendRefusal(stream, 408,
                std::string("request ") + part + " not complete within " +
                    std::to_string(kRequestReadTime.count()) + " s");
    return Head::kRefused;
}

GuardedServer::Head GuardedServer::ReadHead(ConnectionStream& stream, Clock::duration first_byte_wait,
                                            Clock::time_point& deadline, HeadVerdict& verdict) {
    if (stream.Unread().empty() &&
        stream.Receive(Clock::now() + first_byte_wait) != ConnectionStream::Received::kBytes)
        return Head::kGone;
    deadline = Clock::now() + kRequestReadTime;
    stream.SetReadDeadline(deadline);
    for (;;) {
        verdict = JudgeRequestHead(stream.Unread(), limits_);
        if (verdict.kind == HeadVerdict::Kind::kComplete) return Head::kIn;
        if (verdict.kind == HeadVerdict::Kind::kRefused) {
            SendRefusal(stream, verdict.status, verdict.reason);
            return Head::kRefused;
        }
        const Head more = ReceiveMore(stream, deadline, "headers");
        if (more != Head::kIn) return more;
    }
}

bool GuardedServer::process_and_close_socket(socket_t sock) {
    ConnectionStream stream(sock, kWriteTimeout);
    const ConnectionGuard::Admission admission = guard_.Admit(sock, PeerAddress(sock));
    const uint64_t id = admission.id;
    bool served = false, refused = false;
    if (id == 0) {
        refused = !admission.refusal.empty();
        if (refused) SendRefusal(stream, 503, admission.refusal);
    } else {
        // The first request may take its time to come (a browser opens
        // connections ahead); later ones on the same connection follow
        // within the keep-alive time or the connection is closed.
        Clock::duration first_byte_wait = kRequestReadTime;
        for (size_t left = keep_alive_max_count_; left > 0; --left) {
            const Head head = ReadRequest(stream, id, first_byte_wait);
            refused = head == Head::kRefused;
            if (head != Head::kIn || !guard_.StartAnswering(id)) break;
            bool client_closed = false;
            served = process_request(stream, left == 1 || guard_.Stopping(), client_closed, nullptr);
            guard_.DoneAnswering(id);
            // A stop that came during the answer closed nothing of this
            // connection; it ends here rather than waiting for a request.
            if (!served || client_closed || guard_.Stopping()) break;
            first_byte_wait = std::chrono::seconds(keep_alive_timeout_sec_);
        }
    }
    if (refused) {
        // Closing with the client's bytes unread would reset the
        // connection, and the client could lose the refusal: the rest of
        // what it sends is read a short while first.
        shutdown(sock, SHUT_WR);
        const Clock::time_point until = Clock::now() + kLingerTime;
        size_t drained = 0;
        stream.DropUnread();
        while (drained < kLingerBytes &&
               stream.Receive(until) == ConnectionStream::Received::kBytes) {
            drained += stream.Unread().size();
            stream.DropUnread();
        }
    }
    if (id != 0) guard_.Remove(id);
    shutdown(sock, SHUT_RDWR);
    close(sock);
    return served;
}

struct HttpServer::Impl {
    GuardedServer server;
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
    // Idle keep-alive connections hold a thread; a short wait frees it soon
    // after the last request.
    s.set_keep_alive_timeout(1);
    // Headers and body go out in separate writes; without this the body
    // waits for the client's delayed acknowledgement of the headers.
    s.set_tcp_nodelay(true);
    s.set_write_timeout(kWriteTimeout.count());
    // The library's own refusals (too large, unreadable) in the API's form.
    s.set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
            if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
            std::string message = "request refused (HTTP " + std::to_string(res.status) + ")";
            if (res.status == 413)
                message = "request body over " + std::to_string(kMaxBodyBytes / 1024) + " KiB";
            else if (res.status == 414)
                message = "address too long";
            else if (res.status == 400)
                message = "unreadable request";
            res.set_content(ErrorAnswer(res.status, message).body, "application/json");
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
            throw velmora_command_line::CliError(
                "--bind", "cannot listen on " + address + ": " + std::strerror(errno));
        impl_->server.LongerBacklog();
        return bound;
    }
    if (!s.bind_to_port(address, port))
        throw velmora_command_line::CliError("--port", "cannot listen on " + address + " port " +
                                                           std::to_string(port) + ": " +
                                                           std::strerror(errno));
    impl_->server.LongerBacklog();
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
    impl_->server.SetTokenCheck([&api](const std::string& token, const std::string& cookie) {
        return api.CarriesToken(token, cookie);
    });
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

void HttpServer::Stop() {
    // New connections are refused first, so that none is left waiting
    // when the listening socket closes.
    impl_->server.Guard().Stop();
    impl_->server.stop();
}

}  // namespace velmora_serve
