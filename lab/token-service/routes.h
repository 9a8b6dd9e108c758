#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace halvane::lab {

inline constexpr const char* kListenHost = "127.0.0.1";
inline constexpr int kListenPort = 17883;
inline constexpr const char* kLabHost = "127.0.0.1:17883";
inline constexpr const char* kLabOrigin = "http://127.0.0.1:17883";
inline constexpr const char* kDesktopOrigin = "halvane://app";

// The parts of an HTTP request the service looks at; a header sent more than once arrives as
// its values joined by ", ".
struct Request {
    std::string method;
    std::string path;
    std::optional<std::string> host;
    std::optional<std::string> origin;
    std::optional<std::string> halvane;
    std::optional<std::string> preflightMethod;
    std::optional<std::string> preflightHeaders;
    bool privateNetwork = false;
    bool hasBody = false;
};

struct Response {
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

struct Content {
    // The seat's tokens by room index; may throw, answered as 500.
    std::function<std::array<std::string, 3>(int seat)> seatTokens;
    // The session's media key in base64url, sent with every seat's tokens.
    std::string mediaKey;
    // The interface document, or nothing when it cannot be read.
    std::function<std::optional<std::string>()> document;
};

// GET / answers the interface document, which no other site may frame, and POST /seat/<0..7>
// with "X-Halvane: local" the seat's tokens, with the session's media key in the "X-Halvane-Key"
// header. Any other host, origin, method or path is refused with a plain 4xx status. Only the
// desktop window's origin gets CORS answers; the lab's own page is same-origin.
Response route(const Request& request, const Content& content);

}  // namespace halvane::lab
