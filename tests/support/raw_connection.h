// A client connection to a loopback port that sends bytes exactly as
// given: request heads no HTTP library would send, or send slowly.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace velmora_test {

class RawConnection {
public:
    using Clock = std::chrono::steady_clock;

    // `from`: the loopback address the connection comes from (any of
    // 127.0.0.0/8), else the system's choice.
    explicit RawConnection(int port, const char* from = nullptr) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        if (fd_ >= 0 && from) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            if (inet_pton(AF_INET, from, &local.sin_addr) != 1 ||
                bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
                close(fd_);
                fd_ = -1;
                return;
            }
        }
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(uint16_t(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~RawConnection() {
        if (fd_ >= 0) close(fd_);
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool Connected() const { return fd_ >= 0; }

    // False once the server has closed the connection.
    bool Send(const std::string& bytes) const {
        for (size_t sent = 0; sent < bytes.size();) {
            const ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += size_t(n);
        }
        return true;
    }

    // What the server sends until it closes the connection; `closed` tells
    // whether it did before `until`.
    std::string Receive(Clock::time_point until, bool* closed = nullptr) const {
        std::string received;
        if (closed) *closed = false;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            pollfd p{fd_, POLLIN, 0};
            // Past `until`, what has arrived is still read.
            if (poll(&p, 1, int(std::max<long long>(0, left.count()))) <= 0) return received;
            char chunk[4096];
            const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) {
                if (closed) *closed = true;
                return received;
            }
            received.append(chunk, size_t(n));
        }
    }

private:
    int fd_ = -1;
};

}  // namespace velmora_test
