/*
 * Gives the HTTP library a buffered stream over a socket, with time limits enforced by poll.
 * Receive appends arriving bytes to buffer_, and read hands them out from offset_, waiting only
 * when none are left. Reads share the fixed deadline_, while each write gets a fresh
 * write_timeout_.
 */
#include "connection_stream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace velmora_serve {

namespace {

using Clock = ConnectionStream::Clock;

// True when `events` are ready on `fd` before `until`.
bool WaitFor(int fd, short events, Clock::time_point until) {
    for (;;) {
        const auto left = until - Clock::now();
        // Rounding up makes a remaining 0.4 ms wait 1 ms instead of spinning on zero timeouts. A
        // deadline already past gives 0, so one poll still notices data that has arrived.
        const long long ms =
            std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(left).count());
        pollfd p{fd, events, 0};
        const int n = poll(&p, 1, int(std::min<long long>(ms, 60 * 1000)));
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return false;
        // A zero before the deadline means only that the one-minute cap on a single poll ran out,
        // so the loop waits again.
        if (n == 0 && Clock::now() >= until) return false;
    }
}

// The socket's own address, or its peer's.
void SocketAddress(int fd, bool peer, std::string& ip, int& port) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    auto* any = reinterpret_cast<sockaddr*>(&addr);
    // On failure ip and port keep the caller's values.
    if ((peer ? getpeername(fd, any, &len) : getsockname(fd, any, &len)) != 0) return;
    char text[INET6_ADDRSTRLEN] = "";
    if (addr.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(addr);
        inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
        port = ntohs(in.sin_port);
    } else if (addr.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(addr);
        inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
        port = ntohs(in6.sin6_port);
    }
    ip = text;
}

}  // namespace

ConnectionStream::Received ConnectionStream::Receive(Clock::time_point until) {
    if (!WaitFor(fd_, POLLIN, until)) return Received::kTimeout;
    // What the library has read is dropped before the buffer grows.
    if (offset_ > 0 && offset_ == buffer_.size()) {
        buffer_.clear();
        offset_ = 0;
    }
    char chunk[16 * 1024];
    ssize_t n;
    // Readiness can prove false, and a blocking recv would then outlast the deadline.
    do n = recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    // Nothing was added here, so callers must look at the buffer and not take kBytes as proof of
    // data.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Received::kBytes;
    // Zero means the peer closed or the socket was shut down; other errors count as the end too.
    if (n <= 0) return Received::kEnd;
    buffer_.append(chunk, size_t(n));
    return Received::kBytes;
}

bool ConnectionStream::is_readable() const {
    return offset_ < buffer_.size() || WaitFor(fd_, POLLIN, deadline_);
}

bool ConnectionStream::is_writable() const {
    return WaitFor(fd_, POLLOUT, Clock::now() + write_timeout_);
}

ssize_t ConnectionStream::read(char* ptr, size_t size) {
    while (offset_ == buffer_.size()) {
        const Received got = Receive(deadline_);
        if (got == Received::kEnd) return 0;
        if (got == Received::kTimeout) return -1;
    }
    // May return less than asked: with 10 bytes buffered and size 4, it gives 4 and leaves 6 for
    // the next call.
    const size_t n = std::min(size, buffer_.size() - offset_);
    std::memcpy(ptr, buffer_.data() + offset_, n);
    offset_ += n;
    return ssize_t(n);
}

ssize_t ConnectionStream::write(const char* ptr, size_t size) {
    if (!is_writable()) return -1;
    ssize_t n;
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE, which
    // by default ends the process.
    do n = send(fd_, ptr, size, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n;
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
    SocketAddress(fd_, true, ip, port);
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
    SocketAddress(fd_, false, ip, port);
}

std::string PeerAddress(int fd) {
    std::string ip;
    int port = 0;
    SocketAddress(fd, true, ip, port);
    return ip;
}

}  // namespace velmora_serve
