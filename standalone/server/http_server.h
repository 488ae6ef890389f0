// The sockets of `velmora serve`: cpp-httplib listening on one address,
// handing every request to a ServeApi.
#pragma once

#include <memory>
#include <string>

namespace velmora_serve {

class ServeApi;

class HttpServer {
public:
    HttpServer();
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Listens on `address`, on `port` or (0) a free port; returns the port.
    // Throws CliError.
    int Bind(const std::string& address, int port);
    // Answers requests through `api` until Stop; false when listening failed.
    bool Run(ServeApi& api);
    // True once Run listens; Stop before then would be lost.
    bool Running() const;
    // From any thread once Running; requests being answered are finished
    // first.
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace velmora_serve
