// The server's open connections, by client address and in all. Until a
// request's head is in, nothing tells a client that holds the token from
// one that does not (on the loopback interface every client has the same
// address), so a connection that has not shown the token for the request
// it is on is the one given up: over the bound per address, a new
// connection closes its address's oldest one still waiting for or reading
// a request without the token; over the bound in all, the oldest such one
// of any address. Slow clients of many addresses thus never keep out a
// request that carries the token. A stop closes every connection not
// answering a request at once, those reading a body as well. Requests being
// answered are never cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>

namespace velmora_serve {

class ConnectionGuard {
public:
    ConnectionGuard(size_t per_address, size_t most) : per_address_(per_address), most_(most) {}

    struct Admission {
        uint64_t id = 0;  // 0: refused
        // Why it is refused, for the client; empty when the server is
        // stopping.
        std::string refusal;
    };
    // Registers the socket `fd` of a new connection from `address`. It is
    // refused when the server is stopping, or when at a bound every
    // connection that counts against it answers a request or has shown the
    // token.
    Admission Admit(int fd, const std::string& address);
    // The request whose head is in carries the token: until it is
    // answered, its connection is not given up for another.
    void ShowedToken(uint64_t id);
    // Before the request whose head is in is answered; false when the
    // connection was closed meanwhile (a stop, a newer connection).
    bool StartAnswering(uint64_t id);
    // The request is answered; the connection waits for the next one,
    // which has to show the token again.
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
        bool token = false;   // the request it is on carries the token
        bool closed = false;  // shut down by the guard; the owner still holds it
    };
    // Wakes the owner's reads and writes; the owner closes the descriptor.
    static void Close(Connection& c);
    // The oldest open connection of `address` (any, when empty) that can
    // be given up; null when there is none.
    Connection* OldestToGiveUp(const std::string* address);

    const size_t per_address_;
    const size_t most_;
    mutable std::mutex mutex_;
    std::list<Connection> open_;  // oldest first
    uint64_t next_id_ = 1;
    bool stopping_ = false;
};

}  // namespace velmora_serve
