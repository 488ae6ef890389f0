// Who may use a running `velmora serve`: the holder of its token, through an
// address that names this machine. A page of another site can neither read
// the token nor reach the server under a name it controls (DNS rebinding).
#pragma once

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

    // A Host header naming the bound address or localhost, with this port
    // or none.
    bool HostAllowed(const std::string& host_header) const;
    // The token from the X-Velmora-Token header, else from the cookie.
    bool TokenAccepted(const std::string& token_header, const std::string& cookie_header) const;

private:
    std::string token_;
    std::string cookie_name_;
    std::string url_host_;
    std::vector<std::string> allowed_hosts_;  // lower case, without the port
    int port_;
};

// The value of cookie `name` in a Cookie header; empty when absent.
std::string CookieValue(const std::string& cookie_header, const std::string& name);

}  // namespace velmora_serve
