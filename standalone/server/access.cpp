/*
 * Judges requests by Host header, token, cookie and origin, and builds the cookie and URLs that
 * hand a browser its credential. The Access constructor derives the host, cookie name and allowed
 * names from the bind address and port, and the checks compare against those unchanged values. The
 * ticket is the one part that changes later, so its mutex covers it alone.
 */
#include "access.h"

#include <sys/random.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "command_line/cli_error.h"
#include "standin/user_text.h"

namespace velmora_serve {

namespace {

using standin::Lower;
using standin::Trim;

bool IsWildcard(const std::string& bind) { return bind == "0.0.0.0" || bind == "::"; }

// An IPv6 literal goes in brackets in URLs and Host headers.
std::string UrlHost(const std::string& address) {
    return address.find(':') != std::string::npos ? "[" + address + "]" : address;
}

}  // namespace

std::string NewToken() {
    unsigned char bytes[16];
    size_t got = 0;
    // getrandom may deliver fewer bytes than asked, so the loop goes on from `got`; a failure
    // other than EINTR throws rather than leave bytes unfilled.
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            throw velmora_command_line::CliError(
                "token", std::string("no random bytes from the system: ") + std::strerror(errno));
        got += size_t(n);
    }
    static const char kHex[] = "0123456789abcdef";
    std::string token;
    for (unsigned char b : bytes) {
        token += kHex[b >> 4];
        token += kHex[b & 15];
    }
    return token;
}

bool SameSecret(const std::string& a, const std::string& b) {
    // Two empty strings count as equal, so RedeemTicket and TokenAccepted rule out empty values
    // first.
    if (a.size() != b.size()) return false;
    unsigned char differ = 0;
    // XOR is nonzero where characters differ and OR keeps that; leaving the loop early would
    // reveal the position of the first mismatch.
    for (size_t i = 0; i < a.size(); ++i) differ |= static_cast<unsigned char>(a[i] ^ b[i]);
    return differ == 0;
}

Access::Access(std::string token, const std::string& bind, int port)
    : token_(std::move(token)), cookie_name_("velmora_token_" + std::to_string(port)), port_(port) {
    // A wildcard address is reached as this machine's loopback address.
    const std::string reached = IsWildcard(bind) ? "127.0.0.1" : bind;
    url_host_ = UrlHost(reached);
    allowed_hosts_ = {Lower(url_host_), "localhost"};
}

std::string Access::SetCookieValue() const {
    return cookie_name_ + "=" + token_ + "; HttpOnly; SameSite=Strict; Path=/";
}

std::string Access::OpeningUrl() const {
    return "http://" + url_host_ + ":" + std::to_string(port_) + "/?token=" + token_;
}

std::string Access::TicketUrl() {
    // Drawn before locking, so a throw leaves the earlier ticket valid.
    std::string ticket = NewToken();
    std::lock_guard<std::mutex> lock(ticket_mutex_);
    ticket_ = ticket;
    return "http://" + url_host_ + ":" + std::to_string(port_) + "/?ticket=" + ticket;
}

bool Access::RedeemTicket(const std::string& ticket) {
    // Comparing and clearing under one lock lets just one of two simultaneous requests redeem the
    // ticket; a wrong guess leaves it in place.
    std::lock_guard<std::mutex> lock(ticket_mutex_);
    if (ticket_.empty() || !SameSecret(ticket, ticket_)) return false;
    ticket_.clear();
    return true;
}

bool Access::HostAllowed(const std::string& host_header) const {
    std::string host = Lower(Trim(host_header));
    // The port, when given, follows the last colon after any IPv6 bracket.
    const size_t bracket = host.rfind(']');
    const size_t colon = host.rfind(':');
    // In "[::1]:8080" the last colon (5) follows the bracket (4), so "8080" is checked and "[::1]"
    // remains; in a bare "[::1]" the last colon belongs to the address.
    if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
        if (host.substr(colon + 1) != std::to_string(port_)) return false;
        host.erase(colon);
    }
    return std::find(allowed_hosts_.begin(), allowed_hosts_.end(), host) != allowed_hosts_.end();
}

bool Access::TokenAccepted(const std::string& token_header, const std::string& cookie_header) const {
    // A header that is present decides alone: a wrong one is refused even beside a valid cookie.
    if (!token_header.empty()) return SameSecret(token_header, token_);
    const std::string cookie = CookieValue(cookie_header, cookie_name_);
    return !cookie.empty() && SameSecret(cookie, token_);
}

bool Access::FromOwnPage(const std::string& origin_header,
                         const std::string& fetch_site_header) const {
    const std::string site = Lower(Trim(fetch_site_header));
    if (!site.empty() && site != "same-origin") return false;
    const std::string origin = Lower(Trim(origin_header));
    // Programs usually send neither header and pass here.
    if (origin.empty()) return true;
    const std::string port = ":" + std::to_string(port_);
    for (const std::string& host : allowed_hosts_)
        if (origin == "http://" + host + port) return true;
    return false;
}

bool IsJsonType(const std::string& content_type_header) {
    // Without a ';' find gives npos and substr takes the whole header.
    return Lower(Trim(content_type_header.substr(0, content_type_header.find(';')))) ==
           "application/json";
}

std::string CookieValue(const std::string& cookie_header, const std::string& name) {
    size_t start = 0;
    // The last pair sets start to size + 1, which ends the loop; the first cookie of that name
    // wins.
    while (start <= cookie_header.size()) {
        size_t end = cookie_header.find(';', start);
        if (end == std::string::npos) end = cookie_header.size();
        const std::string pair = cookie_header.substr(start, end - start);
        const size_t eq = pair.find('=');
        if (eq != std::string::npos && Trim(pair.substr(0, eq)) == name)
            return Trim(pair.substr(eq + 1));
        start = end + 1;
    }
    return {};
}

}  // namespace velmora_serve
