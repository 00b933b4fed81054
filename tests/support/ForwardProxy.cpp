/*
 * Acts as a plain HTTP proxy: front_ hands each request to forward, which checks the credentials,
 * splits the absolute target, fetches it with a new httplib::Client and passes the answer back.
 * mutex_ guards expected_ and forwarded_ and is not held during the fetch, so a slow target does
 * not block other callers.
 */
#include "tests/support/ForwardProxy.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <string_view>

namespace vigilo::test {

namespace {

std::string Base64(std::string_view bytes) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Three bytes become four digits: "a:b" gives "YTpi".
    for (; i + 2 < bytes.size(); i += 3) {
        const auto n = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i]) << 16 |
                                             static_cast<unsigned char>(bytes[i + 1]) << 8 |
                                             static_cast<unsigned char>(bytes[i + 2]));
        out += kDigits[n >> 18 & 63];
        out += kDigits[n >> 12 & 63];
        out += kDigits[n >> 6 & 63];
        out += kDigits[n & 63];
    }
    // One or two bytes remain and are padded: "M" gives "TQ==", "Ma" gives "TWE=".
    if (i < bytes.size()) {
        uint32_t n = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i]) << 16);
        if (i + 1 < bytes.size())
            n |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += kDigits[n >> 18 & 63];
        out += kDigits[n >> 12 & 63];
        out += i + 1 < bytes.size() ? kDigits[n >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

std::string Lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// These headers belong to one connection or to the framing of one message. Each side of the proxy
// sets its own, and credentials meant for the proxy stop here.
bool IsHopByHop(std::string_view name) {
    const std::string n = Lower(name);
    return n == "connection" || n == "keep-alive" || n == "proxy-connection" ||
           n == "proxy-authorization" || n == "transfer-encoding" || n == "content-length" ||
           n == "te" || n == "upgrade";
}

}  // namespace

ForwardProxy::ForwardProxy() {
    front_.setHandler([this](const RecordedRequest& request) { return forward(request); });
}

void ForwardProxy::requireBasic(const std::string& user, const std::string& password) {
    std::lock_guard<std::mutex> lock(mutex_);
    expected_ = "Basic " + Base64(user + ":" + password);
}

std::size_t ForwardProxy::forwarded() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return forwarded_;
}

LocalHttpServer::Reply ForwardProxy::forward(const RecordedRequest& request) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Compared as a whole string, scheme word included; with expected_ unset nothing is asked.
        if (expected_ && request.header("Proxy-Authorization") != expected_)
            return {407,
                    "proxy authentication required",
                    {{"Proxy-Authenticate", "Basic realm=\"test proxy\""}}};
    }

    constexpr std::string_view kScheme = "http://";
    if (!request.target.starts_with(kScheme))
        return {400, "only absolute http:// targets are forwarded"};
    const std::string rest = request.target.substr(kScheme.size());
    // With rest "host:8080/a?x=1", slash is 9, authority "host:8080", colon 4 and port 8080.
    // Without a slash or colon, npos takes the whole text, the path is "/" and the port 80.
    const std::size_t slash = rest.find('/');
    const std::string authority = rest.substr(0, slash);
    const std::string pathAndQuery = slash == std::string::npos ? "/" : rest.substr(slash);
    const std::size_t colon = authority.rfind(':');
    const std::string host = authority.substr(0, colon);
    int port = 80;
    if (colon != std::string::npos) {
        try {
            port = std::stoi(authority.substr(colon + 1));
        } catch (const std::exception&) {
            return {400, "bad port in target"};
        }
    }

    httplib::Headers headers;
    for (const auto& [name, value] : request.headers)
        if (!IsHopByHop(name)) headers.emplace(name, value);

    httplib::Client client(host, port);
    // The target arrives already encoded and must go out as it came.
    client.set_url_encode(false);
    client.set_connection_timeout(2);
    client.set_read_timeout(5);
    httplib::Result result = client.Get(pathAndQuery, headers);
    // No answer at all, such as a refused connection or a timeout, becomes 502; an error status
    // from the target is a result and is passed on.
    if (!result) return {502, "proxy: " + httplib::to_string(result.error())};

    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Counts answers of any status, a 404 included, but not the 407, 400 and 502 replies made
        // here.
        ++forwarded_;
    }
    LocalHttpServer::Reply reply{result->status, result->body};
    // The body is already unchunked, so the target's Transfer-Encoding would no longer describe
    // it.
    for (const auto& [name, value] : result->headers)
        if (!IsHopByHop(name)) reply.headers.emplace_back(name, value);
    return reply;
}

}  // namespace vigilo::test
