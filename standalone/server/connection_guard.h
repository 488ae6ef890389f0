// The server's open connections, by client address. Until a request's head
// is in, nothing tells a client that holds the token from one that does not
// (on the loopback interface every client has the same address), so a
// connection that has not started a request is the one given up: over the
// bound per address, a new connection closes its address's oldest one still
// waiting for or reading a request, and a stop closes every such connection
// at once. Requests being answered are never cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>

namespace velmora_serve {

class ConnectionGuard {
public:
    explicit ConnectionGuard(size_t per_address) : per_address_(per_address) {}

    // Registers the socket `fd` of a new connection from `address`; 0 when
    // it is refused: the server is stopping, or each of the address's
    // connections is answering a request.
    uint64_t Admit(int fd, const std::string& address);
    // Before the request whose head is in is answered; false when the
    // connection was closed meanwhile (a stop, a newer connection).
    bool StartAnswering(uint64_t id);
    void DoneAnswering(uint64_t id);
    // Before the connection's socket is closed by its owner; no other
    // thread touches the socket after this.
    void Remove(uint64_t id);

    // Refuses new connections and closes those not answering a request;
    // those that are get no further request.
    void Stop();
    bool Stopping() const;

    // The address's connections that are open and not closed by the guard.
    size_t OpenFrom(const std::string& address) const;

private:
    struct Connection {
        uint64_t id;
        int fd;
        std::string address;
        bool answering = false;
        bool closed = false;  // shut down by the guard; the owner still holds it
    };
    // Wakes the owner's reads and writes; the owner closes the descriptor.
    static void Close(Connection& c);

    const size_t per_address_;
    mutable std::mutex mutex_;
    std::list<Connection> open_;  // oldest first
    uint64_t next_id_ = 1;
    bool stopping_ = false;
};

}  // namespace velmora_serve
