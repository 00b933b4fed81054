#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vigilo {

class AbortSignal;

// Why a request failed. The first six mean the server gave no HTTP answer
// at all: the connection could not be made, or died before a reply.
enum class HttpFailure {
    None,             // a 2xx reply arrived in full
    Refused,          // the port refused the connection
    Unreachable,      // no route to the host or network
    NameNotResolved,  // DNS knew no such host (or proxy)
    ConnectTimeout,   // not connected (TLS handshake included) within the connect limit
    Tls,              // the TLS handshake or the certificate failed
    NoReply,          // connected, but closed, reset or timed out before any reply
    Status,           // an HTTP answer, not 2xx (redirects too)
    BodyTooLong,      // an HTTP answer longer than the limit
    Aborted,          // ended by the abort or the interrupt signal
    Other,            // anything else: a refused option, no memory, ...
};

// Whether the failure means the server could not be reached at all.
bool IsConnectionFailure(HttpFailure failure);

struct HttpResponse {
    bool ok = false;           // a 2xx reply arrived in full
    long status = 0;           // the reply's status, 0 when none came
    std::string body;          // byte for byte, no character-set conversion
    std::string error;         // why the request failed; never holds the proxy password
    bool aborted = false;      // ended early by the abort signal
    bool interrupted = false;  // ended early by the interrupt signal; ask again later
    HttpFailure failure = HttpFailure::Other;
    std::string retryAfter;  // the reply's Retry-After header, trimmed; empty when none
};

// Our thin libcurl client, the only place libcurl is used. GET only, no
// redirects followed, no header, cookie or credential beyond what is set
// here. One easy handle is reused so that the connection is kept alive.
// Use one client per thread; an object is used by one thread at a time.
class HttpClient {
public:
    static constexpr std::chrono::milliseconds kConnectTimeout{10000};
    // A checker that accepts and never answers must not hold a pass for good.
    static constexpr std::chrono::milliseconds kTotalTimeout{30000};
    // A count or a title is a few bytes; anything near this is not a checker.
    static constexpr std::size_t kMaxBodyBytes = 1 << 20;

    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Empty: no Accept header at all.
    void setAccept(std::string value);
    // Empty (the default): no User-Agent header at all.
    void setUserAgent(std::string value);
    // An empty host means a direct connection, whatever the environment says;
    // the port, user and password then count for nothing. With a user name
    // the proxy gets Basic credentials.
    void setProxy(std::string host, uint32_t port, std::string user, std::string password);
    void setTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds total);
    void setMaxBodyBytes(std::size_t limit);
    // Once `signal` is raised, from any thread, the request under way ends at
    // once and every later one fails without being sent.
    void setAbortSignal(std::shared_ptr<AbortSignal> signal);
    // While `signal` is raised, from any thread, the request under way ends
    // at once and later ones fail unsent; once it is lowered they go out
    // again. For the machine going to sleep, which is no stop.
    void setInterruptSignal(std::shared_ptr<AbortSignal> signal);
    // While a request waits, `descriptor` becoming readable calls `onReadable`
    // on the waiting thread (which may raise the abort signal): a signal of
    // the process is not left waiting for a request. -1: none.
    void setWakeDescriptor(int descriptor, std::function<void()> onReadable);
    // The abort signal was raised: every request fails unsent.
    bool abandoned() const;

    // ok only for a 2xx status; every other outcome is a failure with a reason.
    HttpResponse Get(const std::string& url);

private:
    // Sets every option for one request; false with a reason when one is refused.
    bool Configure(const std::string& url, std::string& error);
    // Takes the proxy password out of a text meant for the caller.
    std::string Scrub(std::string text) const;

    // The transfer itself, in a loop that an abort can wake; CURLE_* code.
    int Perform(bool& aborted, bool& interrupted);

    void* handle_ = nullptr;  // CURL*, kept out of this header
    void* multi_ = nullptr;   // CURLM* driving it, so that a wait can be woken
    std::string accept_;
    std::string userAgent_;
    std::string proxyHost_;
    uint32_t proxyPort_ = 0;
    std::string proxyUser_;
    std::string proxyPassword_;
    std::chrono::milliseconds connectTimeout_ = kConnectTimeout;
    std::chrono::milliseconds totalTimeout_ = kTotalTimeout;
    std::size_t maxBodyBytes_ = kMaxBodyBytes;
    void* headerList_ = nullptr;  // curl_slist*, rebuilt for every request
    std::shared_ptr<AbortSignal> abort_;
    std::shared_ptr<AbortSignal> interrupt_;
    int wakeDescriptor_ = -1;
    std::function<void()> onWake_;
};

}  // namespace vigilo
