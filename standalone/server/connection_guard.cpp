/*
 * Tracks open connections in one list and shuts down old ones to make room. An owner calls Admit
 * first, then ShowedToken, StartAnswering and DoneAnswering around each request, and Remove last.
 * The public methods take the mutex; Close and OldestToGiveUp rely on their caller holding it.
 */
#include "connection_guard.h"

#include <sys/socket.h>

#include <algorithm>

namespace velmora_serve {

void ConnectionGuard::Close(Connection& c) {
    if (c.closed) return;
    shutdown(c.fd, SHUT_RDWR);
    c.closed = true;
}

ConnectionGuard::Connection* ConnectionGuard::OldestToGiveUp(const std::string* address) {
    // Admit appends at the back, so the first match is the oldest.
    for (Connection& c : open_)
        if (!c.closed && !c.answering && !c.token && (!address || c.address == *address)) return &c;
    return nullptr;
}

ConnectionGuard::Admission ConnectionGuard::Admit(int fd, const std::string& address) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return {};
    size_t from_address = 0, in_all = 0;
    for (const Connection& c : open_) {
        // A closed entry stays listed until its owner calls Remove, but frees its place at once.
        if (c.closed) continue;
        ++in_all;
        if (c.address == address) ++from_address;
    }
    // Closing one of the address's own connections keeps the total level too, so the overall bound
    // needs no check in this branch.
    if (from_address >= per_address_) {
        Connection* oldest = OldestToGiveUp(&address);
        if (!oldest) return {0, "too many connections from this address at once"};
        Close(*oldest);
    } else if (in_all >= most_) {
        Connection* oldest = OldestToGiveUp(nullptr);
        if (!oldest) return {0, "too many connections at once"};
        Close(*oldest);
    }
    open_.push_back(Connection{next_id_, fd, address});
    // Ids start at 1, leaving 0 to mean refused.
    return {next_id_++, ""};
}

void ConnectionGuard::ShowedToken(uint64_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Connection& c : open_)
        if (c.id == id) c.token = true;
}

bool ConnectionGuard::StartAnswering(uint64_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Connection& c : open_)
        if (c.id == id) {
            // Checked and marked under one lock: Stop either comes first and this returns false,
            // or sees `answering` and spares the connection.
            if (c.closed || stopping_) return false;
            c.answering = true;
            return true;
        }
    return false;
}

void ConnectionGuard::DoneAnswering(uint64_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Connection& c : open_)
        if (c.id == id) c.answering = c.token = false;
}

void ConnectionGuard::Remove(uint64_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Once the entry is gone, Close cannot hit a descriptor number the system has reused.
    open_.remove_if([id](const Connection& c) { return c.id == id; });
}

void ConnectionGuard::Stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    for (Connection& c : open_)
        if (!c.answering) Close(c);
}

bool ConnectionGuard::Stopping() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopping_;
}

size_t ConnectionGuard::OpenFrom(const std::string& address) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return size_t(std::count_if(open_.begin(), open_.end(), [&](const Connection& c) {
        return !c.closed && c.address == address;
    }));
}

}  // namespace velmora_serve
