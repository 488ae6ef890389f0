// Who may use a running `velmora serve`: the holder of its token, through an
// address that names this machine. A page of another site can neither read
// the token nor reach the server under a name it controls (DNS rebinding),
// nor make a change through the browser that holds the cookie.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace velmora_serve {

// 128 bits from the system's random source, as 32 hex digits. Throws
// CliError when the system gives none.
std::string NewToken();

// Compares in time that depends on the lengths only, so that the answers'
// timing tells nothing about how much of a guess was right.
bool SameSecret(const std::string& a, const std::string& b);

class Access {
public:
    // `bind` is the address listened on; `port` the port.
    Access(std::string token, const std::string& bind, int port);

    const std::string& Token() const { return token_; }
    // The cookie holding the token; per port, since cookies do not tell
    // ports apart and two servers may run at once.
    const std::string& CookieName() const { return cookie_name_; }
    // "name=token; HttpOnly; SameSite=Strict; Path=/".
    std::string SetCookieValue() const;
    // The address a user opens: http://HOST:PORT/?token=TOKEN.
    std::string OpeningUrl() const;
    // The address a browser the server starts is sent to: it holds a
    // ticket, http://HOST:PORT/?ticket=TICKET, rather than the token, that
    // the first request redeems for the cookie and that is void
    // afterwards. A new ticket voids the one before.
    std::string TicketUrl();
    // True once for the ticket TicketUrl gave.
    bool RedeemTicket(const std::string& ticket);

    // A Host header naming the bound address or localhost, with this port
    // or none.
    bool HostAllowed(const std::string& host_header) const;
    // The token from the X-Velmora-Token header, else from the cookie.
    bool TokenAccepted(const std::string& token_header, const std::string& cookie_header) const;
    // A request that changes something comes from this server's own page,
    // or from a program: a browser names the page's origin (Origin,
    // Sec-Fetch-Site) on every such request, and a page of another site
    // can send the cookie along but not choose those headers.
    bool FromOwnPage(const std::string& origin_header, const std::string& fetch_site_header) const;

private:
    std::string token_;
    std::string cookie_name_;
    std::string url_host_;
    std::vector<std::string> allowed_hosts_;  // lower case, without the port
    int port_;
    std::mutex ticket_mutex_;
    std::string ticket_;  // empty: none to redeem
};

// A Content-Type header saying JSON (application/json, with any parameters).
bool IsJsonType(const std::string& content_type_header);

// The value of cookie `name` in a Cookie header; empty when absent.
std::string CookieValue(const std::string& cookie_header, const std::string& name);

}  // namespace velmora_serve
