// One client connection as the HTTP library reads and writes it, with the
// bytes read ahead kept for the library (the request head the server
// judged first) and a deadline for reading the whole request, which the
// library's per-read timeout does not give: a client sending a byte now and
// then would hold the connection for ever.
#pragma once

#include <httplib.h>

#include <chrono>
#include <string>
#include <string_view>

namespace velmora_serve {

class ConnectionStream final : public httplib::Stream {
public:
    using Clock = std::chrono::steady_clock;
    ConnectionStream(int fd, std::chrono::milliseconds write_timeout)
        : fd_(fd), write_timeout_(write_timeout) {}

    enum class Received { kBytes, kEnd, kTimeout };
    // Waits until `until` for more bytes and keeps them.
    Received Receive(Clock::time_point until);
    // What was received and not yet read.
    std::string_view Unread() const { return std::string_view(buffer_).substr(offset_); }
    void DropUnread() {
        buffer_.clear();
        offset_ = 0;
    }
    // Reads after this fail.
    void SetReadDeadline(Clock::time_point deadline) { deadline_ = deadline; }

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return fd_; }

private:
    int fd_;
    std::chrono::milliseconds write_timeout_;
    Clock::time_point deadline_ = Clock::time_point::max();
    std::string buffer_;
    size_t offset_ = 0;
};

// The numeric address of the socket's peer ("127.0.0.1", "::1"); empty
// when the system gives none.
std::string PeerAddress(int fd);

}  // namespace velmora_serve
