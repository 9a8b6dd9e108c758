// The lab's token service on http://127.0.0.1:17883.
//
//   token-service [DOCUMENT] < credentials
//
// Standard input holds two lines, the lab's API key and its API secret; they never come by the
// command line. DOCUMENT is the built interface document, read afresh for every GET /.
// SIGINT or SIGTERM stops the service.
#include <openssl/crypto.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <httplib.h>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "lab_session.h"
#include "routes.h"

namespace {

using halvane::lab::LabSession;

// Reads "key\nsecret\n" from standard input into a buffer that is wiped once the session holds
// the key. Nothing of the secret passes through a stream or a growing string.
class Credentials {
public:
    Credentials() {
        std::size_t used = 0;
        for (;;) {
            if (used == buffer_.size()) throw std::runtime_error("the credentials are too long");
            const ssize_t n = ::read(STDIN_FILENO, buffer_.data() + used, buffer_.size() - used);
            if (n == 0) break;
            if (n < 0) {
                if (errno == EINTR) continue;
                throw std::runtime_error(std::string("cannot read standard input: ") +
                                         std::strerror(errno));
            }
            used += static_cast<std::size_t>(n);
        }
        const std::string_view text(buffer_.data(), used);
        const std::size_t endOfKey = text.find('\n');
        if (endOfKey == std::string_view::npos) {
            throw std::runtime_error(
                "standard input must hold the API key and the API secret on two lines");
        }
        key = text.substr(0, endOfKey);
        secret = text.substr(endOfKey + 1);
        if (secret.ends_with('\n')) secret.remove_suffix(1);
    }
    ~Credentials() { OPENSSL_cleanse(buffer_.data(), buffer_.size()); }
    Credentials(const Credentials&) = delete;
    Credentials& operator=(const Credentials&) = delete;

    std::string_view key;
    std::string_view secret;

private:
    std::array<char, 4096> buffer_{};
};

std::optional<std::string> readDocument(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    if (!file && !file.eof()) return std::nullopt;
    return text.str();
}

std::optional<std::string> joinedHeader(const httplib::Request& request, const char* name) {
    const std::size_t count = request.get_header_value_count(name);
    if (count == 0) return std::nullopt;
    std::string value = request.get_header_value(name, 0);
    for (std::size_t i = 1; i < count; ++i) value += ", " + request.get_header_value(name, i);
    return value;
}

halvane::lab::Request labRequest(const httplib::Request& request) {
    return {
        .method = request.method,
        .path = request.path,
        .host = joinedHeader(request, "Host"),
        .origin = joinedHeader(request, "Origin"),
        .halvane = joinedHeader(request, "X-Halvane"),
        .preflightMethod = joinedHeader(request, "Access-Control-Request-Method"),
        .preflightHeaders = joinedHeader(request, "Access-Control-Request-Headers"),
        .privateNetwork =
            request.get_header_value("Access-Control-Request-Private-Network") == "true",
        .hasBody = !request.body.empty(),
    };
}

// The credentials buffer is wiped on return; from then on the key lives inside OpenSSL only.
std::unique_ptr<LabSession> openSession() {
    const Credentials credentials;
    return std::make_unique<LabSession>(credentials.key, credentials.secret,
                                        halvane::signer::systemRandom,
                                        [] { return std::chrono::system_clock::now(); });
}

int serve(const LabSession& session, const std::string& documentPath) {
    const halvane::lab::Content content{
        .seatTokens = [&session](int seat) { return session.seatTokens(seat); },
        .mediaKey = session.mediaKey(),
        .document = [&documentPath] { return readDocument(documentPath); },
    };
    httplib::Server server;
    // SO_REUSEADDR alone: a restarted lab binds past connections still in TIME_WAIT, while a second
    // listener on the same port is refused (the library's SO_REUSEPORT would let it share the port).
    server.set_socket_options([](socket_t sock) {
        const int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    const auto handle = [&content](const httplib::Request& request, httplib::Response& response) {
        const auto answer = halvane::lab::route(labRequest(request), content);
        response.status = answer.status;
        for (const auto& [name, value] : answer.headers) response.set_header(name, value);
        response.set_content(answer.body, answer.contentType);
    };
    // Every method reaches the one router, which refuses what it does not serve.
    server.Get(".*", handle);
    server.Post(".*", handle);
    server.Put(".*", handle);
    server.Patch(".*", handle);
    server.Delete(".*", handle);
    server.Options(".*", handle);

    if (!server.bind_to_port(halvane::lab::kListenHost, halvane::lab::kListenPort)) {
        std::fprintf(stderr, "token service: cannot listen on %s:%d: is another lab running?\n",
                     halvane::lab::kListenHost, halvane::lab::kListenPort);
        return 1;
    }
    // Signals are taken by one thread, blocked everywhere else, and end the server cleanly.
    std::thread([&server] {
        sigset_t stopSignals;
        sigemptyset(&stopSignals);
        sigaddset(&stopSignals, SIGINT);
        sigaddset(&stopSignals, SIGTERM);
        int received = 0;
        sigwait(&stopSignals, &received);
        server.stop();
    }).detach();
    return server.listen_after_bind() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2) {
        std::fprintf(stderr, "usage: token-service [DOCUMENT] < credentials\n");
        return 2;
    }
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    const std::string documentPath = argc == 2 ? argv[1] : HALVANE_UI_DOCUMENT;
    try {
        const auto session = openSession();
        return serve(*session, documentPath);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "token service: %s\n", e.what());
        return 1;
    }
}
