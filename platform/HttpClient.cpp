/*
 * Sends one GET at a time through libcurl and sorts its outcome into an HttpResponse. The setters
 * only store values; Get has Configure put them on the reused easy handle, lets Perform drive that
 * handle inside a multi handle, and then turns the result code, the status and the signal flags
 * into one failure kind. During the transfer the callbacks fill the body sink and the Retry-After
 * text of that one Get. The multi handle is what lets a signal raised on another thread cut a wait
 * short.
 */
#include "platform/HttpClient.h"

#include <curl/curl.h>
#include <sys/socket.h>

#include "platform/AbortSignal.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <limits>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Descriptors.h"

namespace vigilo {

namespace {

// curl_global_init is not thread-safe and must run before the first handle.
CURLcode GlobalInit() {
    static std::once_flag once;
    static CURLcode result = CURLE_OK;
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    return result;
}

// Collects one reply's body. body never grows past limit, which WriteBody's subtraction relies on.
struct BodySink {
    std::string body;
    std::size_t limit = 0;
    bool tooLong = false;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<BodySink*>(user);
    const std::size_t n = size * count;
    // The room left is compared, not the sum, so nothing can overflow. With a limit of 10 and 8
    // bytes held, a chunk of 2 is taken and one of 3 is refused whole.
    if (n > sink->limit - sink->body.size()) {
        // Anything other than n aborts the transfer with CURLE_WRITE_ERROR.
        sink->tooLong = true;
        return 0;
    }
    sink->body.append(data, n);
    return n;
}

// Keeps the value of the last response's Retry-After header; a new status
// line (after a 100 Continue, say) starts over.
size_t ReadHeader(char* data, size_t size, size_t count, void* user) {
    auto* retryAfter = static_cast<std::string*>(user);
    const std::size_t n = size * count;
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) retryAfter->clear();
    constexpr std::string_view kName = "retry-after:";
    if (line.size() > kName.size()) {
        // Header names are case-insensitive, so each byte is lowered before it meets the
        // lower-case kName. The unsigned char cast keeps bytes above 127 from reaching tolower as
        // negative numbers.
        bool same = true;
        for (std::size_t i = 0; i < kName.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(line[i])) == kName[i];
        if (same) {
            line.remove_prefix(kName.size());
            // For "Retry-After: 120\r\n" the text left is " 120\r\n": first is 1, last is 3, and
            // the 3 characters from 1 on are "120".
            const auto first = line.find_first_not_of(" \t");
            const auto last = line.find_last_not_of(" \t\r\n");
            *retryAfter = first == std::string_view::npos
                              ? std::string()
                              : std::string(line.substr(first, last - first + 1));
        }
    }
    return n;
}

HttpFailure ClassifyCurlFailure(CURL* h, CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_CONNECT: {
            long osError = 0;
            curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &osError);
            return osError == ECONNREFUSED ? HttpFailure::Refused : HttpFailure::Unreachable;
        }
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return HttpFailure::NameNotResolved;
        case CURLE_OPERATION_TIMEDOUT: {
            // A time limit that ran out before the connection was made.
            curl_off_t connected = 0;
            curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connected);
            // libcurl counts a TLS handshake still under way as connecting too.
            return connected == 0 ? HttpFailure::ConnectTimeout : HttpFailure::NoReply;
        }
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CRL_BADFILE:
            return HttpFailure::Tls;
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
            return HttpFailure::NoReply;
        default:
            return HttpFailure::Other;
    }
}

// 0 would mean "no limit" to libcurl.
long ToCurlMs(std::chrono::milliseconds ms) {
    // Zero and negative times become 1 ms; 10000 stays 10000, and a count too big for long is
    // capped.
    const auto count = std::max<std::chrono::milliseconds::rep>(ms.count(), 1);
    return static_cast<long>(
        std::min<std::chrono::milliseconds::rep>(count, std::numeric_limits<long>::max()));
}

// A null option makes libcurl forget the value, so an emptied setting does not linger on the
// reused handle.
const char* OrNull(const std::string& s) {
    return s.empty() ? nullptr : s.c_str();
}

// libcurl makes its sockets without close-on-exec, so a browser started later
// would hold the connection to the checker or the proxy.
curl_socket_t OpenSocketCloseOnExec(void*, curlsocktype, curl_sockaddr* address) {
    // The flag is set as the socket is made, leaving no moment in which a fork and exec elsewhere
    // could inherit it. A failed call gives -1, libcurl's CURL_SOCKET_BAD.
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

}  // namespace

bool IsConnectionFailure(HttpFailure failure) {
    switch (failure) {
        case HttpFailure::Refused:
        case HttpFailure::Unreachable:
        case HttpFailure::NameNotResolved:
        case HttpFailure::ConnectTimeout:
        case HttpFailure::Tls:
        case HttpFailure::NoReply:
            return true;
        default:
            return false;
    }
}

HttpClient::HttpClient() {
    if (GlobalInit() != CURLE_OK) return;
    handle_ = curl_easy_init();
    // The multi handle's wake-up socketpair is made here, without close-on-exec.
    const std::vector<int> before = OpenDescriptors();
    multi_ = curl_multi_init();
    MarkNewDescriptorsCloseOnExec(before);
    if (!handle_ || !multi_ ||
        curl_easy_setopt(static_cast<CURL*>(handle_), CURLOPT_OPENSOCKETFUNCTION,
                         &OpenSocketCloseOnExec) != CURLE_OK) {
        curl_easy_cleanup(static_cast<CURL*>(handle_));
        curl_multi_cleanup(static_cast<CURLM*>(multi_));
        // Either both handles exist or neither does, which is why Get tests handle_ alone.
        handle_ = multi_ = nullptr;
    }
}

HttpClient::~HttpClient() {
    // The easy handle is never left in the multi handle, so the order is free;
    // the multi handle holds the kept-alive connection.
    if (handle_) curl_easy_cleanup(static_cast<CURL*>(handle_));
    if (multi_) curl_multi_cleanup(static_cast<CURLM*>(multi_));
    // libcurl keeps a pointer to this list, not a copy, so it goes after the easy handle that uses
    // it.
    curl_slist_free_all(static_cast<curl_slist*>(headerList_));
}

void HttpClient::setAccept(std::string value) {
    accept_ = std::move(value);
}

void HttpClient::setUserAgent(std::string value) {
    userAgent_ = std::move(value);
}

void HttpClient::setProxy(std::string host, uint32_t port, std::string user, std::string password) {
    proxyHost_ = std::move(host);
    proxyPort_ = port;
    proxyUser_ = std::move(user);
    proxyPassword_ = std::move(password);
}

void HttpClient::setTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds total) {
    connectTimeout_ = connect;
    totalTimeout_ = total;
}

void HttpClient::setMaxBodyBytes(std::size_t limit) {
    maxBodyBytes_ = limit;
}

// A null signal means none. Neither signal may be replaced while Get runs, not even from onWake_:
// Perform attaches at the start and detaches from whatever the member holds at the end.
void HttpClient::setAbortSignal(std::shared_ptr<AbortSignal> signal) {
    abort_ = std::move(signal);
}

void HttpClient::setInterruptSignal(std::shared_ptr<AbortSignal> signal) {
    interrupt_ = std::move(signal);
}

bool HttpClient::Configure(const std::string& url, std::string& error) {
    CURL* h = static_cast<CURL*>(handle_);

    // Accept is replaced or removed; "Expect:" keeps libcurl from adding one.
    const std::string acceptLine = accept_.empty() ? "Accept:" : "Accept: " + accept_;
    curl_slist* headers = curl_slist_append(nullptr, acceptLine.c_str());
    curl_slist* withExpect = headers ? curl_slist_append(headers, "Expect:") : nullptr;
    // A failed append returns null and leaves the old list alone, so headers is still ours to
    // free.
    if (!withExpect) {
        curl_slist_free_all(headers);
        error = "out of memory";
        return false;
    }
    // The handle gets the new list before the old one is freed, so it never points at freed
    // memory.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, withExpect);
    curl_slist_free_all(static_cast<curl_slist*>(headerList_));
    headerList_ = withExpect;

    const bool direct = proxyHost_.empty();
    struct Option {
        CURLcode result;
        const char* what;
    };
    // The entries are evaluated in order, so every option is tried even after one is refused; the
    // loop below then reports the first refusal.
    const Option options[] = {
        {curl_easy_setopt(h, CURLOPT_URL, url.c_str()), "address"},
        {curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https"), "protocols"},
        {curl_easy_setopt(h, CURLOPT_HTTPGET, 1L), "method"},
        {curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L), "redirects"},
        {curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L), "signals"},
        {curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, ToCurlMs(connectTimeout_)),
         "connect time limit"},
        {curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, ToCurlMs(totalTimeout_)), "time limit"},
        {curl_easy_setopt(h, CURLOPT_USERAGENT, OrNull(userAgent_)), "user agent"},
        // Empty strings, not null: null would let http_proxy and NO_PROXY from the
        // environment in, and the settings grid is the only configuration.
        {curl_easy_setopt(h, CURLOPT_PROXY, proxyHost_.c_str()), "proxy"},
        {curl_easy_setopt(h, CURLOPT_NOPROXY, ""), "proxy exceptions"},
        // Without a proxy host the port, user and password mean nothing; a
        // port libcurl refuses must not stop direct requests.
        {curl_easy_setopt(h, CURLOPT_PROXYPORT, direct ? 0L : static_cast<long>(proxyPort_)),
         "proxy port"},
        {curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, direct ? nullptr : OrNull(proxyUser_)),
         "proxy user"},
        {curl_easy_setopt(h, CURLOPT_PROXYPASSWORD,
                          direct || proxyUser_.empty() ? nullptr : proxyPassword_.c_str()),
         "proxy password"},
        {curl_easy_setopt(h, CURLOPT_PROXYAUTH, static_cast<unsigned long>(CURLAUTH_BASIC)),
         "proxy authentication"},
    };
    for (const Option& o : options) {
        if (o.result != CURLE_OK) {
            error = std::string("invalid ") + o.what + ": " + curl_easy_strerror(o.result);
            return false;
        }
    }
    return true;
}

HttpResponse HttpClient::Get(const std::string& url) {
    HttpResponse response;
    if (!handle_) {
        response.error = "the HTTP library could not be initialised";
        return response;
    }
    CURL* h = static_cast<CURL*>(handle_);
    if (!Configure(url, response.error)) {
        response.error = Scrub(std::move(response.error));
        return response;
    }

    BodySink sink;
    sink.limit = maxBodyBytes_;
    char detail[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &WriteBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &ReadHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &response.retryAfter);
    const CURLcode code = static_cast<CURLcode>(Perform(response.aborted, response.interrupted));
    // sink, detail and response belong to this call, while the handle lives on: it must not keep
    // their addresses. WriteBody stays set, but the next Get gives it a new sink before anything
    // is sent.
    curl_easy_setopt(h, CURLOPT_HEADERDATA, nullptr);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, nullptr);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, nullptr);

    // Stays 0 when no status line came, which the classification below uses to tell an answer from
    // silence. It is read for abandoned requests as well.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    if (response.aborted) {
        response.error = "abandoned: the client was told to stop";
        response.failure = HttpFailure::Aborted;
    } else if (response.interrupted) {
        response.error = "abandoned: the machine is going to sleep";
        // Says nothing of the checker: it is asked again after the wake-up.
        response.failure = HttpFailure::Aborted;
    } else if (sink.tooLong) {
        // Tested before code, because WriteBody's refusal also comes back as CURLE_WRITE_ERROR and
        // would otherwise count as a reply cut short.
        response.error = "reply body longer than " + std::to_string(maxBodyBytes_) + " bytes";
        response.failure = HttpFailure::BodyTooLong;
    } else if (code != CURLE_OK) {
        // A 200 whose connection breaks mid-body has status 200 and an error code: the failure is
        // Status, not NoReply, and ok stays false.
        response.error = curl_easy_strerror(code);
        if (detail[0] != '\0') response.error += std::string(": ") + detail;
        // A reply cut short after its status line is still an answer.
        response.failure =
            response.status != 0 ? HttpFailure::Status : ClassifyCurlFailure(h, code);
    } else if (response.status < 200 || response.status > 299) {
        // Redirects are not followed and land here too.
        response.error = "HTTP status " + std::to_string(response.status);
        response.failure = HttpFailure::Status;
    } else {
        response.ok = true;
        response.failure = HttpFailure::None;
        response.body = std::move(sink.body);
    }
    response.error = Scrub(std::move(response.error));
    return response;
}

void HttpClient::setWakeDescriptor(int descriptor, std::function<void()> onReadable) {
    wakeDescriptor_ = descriptor;
    onWake_ = std::move(onReadable);
}

bool HttpClient::abandoned() const {
    return abort_ && abort_->Raised();
}

// Runs one transfer to its end, an error or a signal. Both signals are attached before the handle
// is added, so one already raised ends the request unsent.
int HttpClient::Perform(bool& aborted, bool& interrupted) {
    CURL* h = static_cast<CURL*>(handle_);
    CURLM* multi = static_cast<CURLM*>(multi_);
    if (abort_ && !abort_->Attach([multi] { curl_multi_wakeup(multi); })) {
        aborted = true;
        return CURLE_ABORTED_BY_CALLBACK;
    }
    if (interrupt_ && !interrupt_->Attach([multi] { curl_multi_wakeup(multi); })) {
        // The abort signal is attached by now and detach does not exist yet, so it is released by
        // hand.
        if (abort_) abort_->Detach();
        interrupted = true;
        return CURLE_ABORTED_BY_CALLBACK;
    }
    const auto detach = [this] {
        if (abort_) abort_->Detach();
        if (interrupt_) interrupt_->Detach();
    };
    CURLcode result = CURLE_OK;
    if (const CURLMcode added = curl_multi_add_handle(multi, h); added != CURLM_OK) {
        detach();
        return CURLE_OUT_OF_MEMORY;
    }
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_RECV_ERROR;
            break;
        }
        bool done = false;
        int queued = 0;
        // The result is copied out here because curl_multi_remove_handle below discards the
        // handle's messages.
        while (const CURLMsg* message = curl_multi_info_read(multi, &queued))
            if (message->msg == CURLMSG_DONE && message->easy_handle == h) {
                result = message->data.result;
                done = true;
            }
        // Tested before the signals, so a reply that completed just as one was raised is still
        // delivered.
        if (done || running == 0) break;
        // A signal raised after this test is not missed: libcurl remembers curl_multi_wakeup, and
        // the next poll returns at once.
        if (abort_ && abort_->Raised()) {
            aborted = true;
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        if (interrupt_ && interrupt_->Raised()) {
            interrupted = true;
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        // The time limits are libcurl's own timers: the poll returns for them,
        // for the socket, or for a wake-up from either signal.
        curl_waitfd wake{};
        wake.fd = wakeDescriptor_;
        wake.events = CURL_WAIT_POLLIN;
        const bool watchWake = wakeDescriptor_ >= 0 && onWake_;
        if (curl_multi_poll(multi, watchWake ? &wake : nullptr, watchWake ? 1 : 0, 1000, nullptr) !=
            CURLM_OK) {
            result = CURLE_RECV_ERROR;
            break;
        }
        // onWake_ has to use up what made the descriptor readable, or each poll returns at once
        // and the loop spins until the transfer ends. An abort it raises is seen in the next
        // round.
        if (watchWake && (wake.revents & CURL_WAIT_POLLIN)) onWake_();
    }
    // Taken out mid-transfer, its connection is closed, never reused.
    curl_multi_remove_handle(multi, h);
    // No callback may stay behind, since it holds a pointer to a multi handle that the destructor
    // frees.
    detach();
    return result;
}

std::string HttpClient::Scrub(std::string text) const {
    // An empty password would match at every position, and the loop would insert stars without
    // end.
    if (proxyPassword_.empty()) return text;
    // The search goes on behind the three stars, so a password of "*" does not match its own mask.
    // With "abc" in "x abc y", the match at 2 gives "x *** y" and the next search starts at 5.
    for (std::size_t at = text.find(proxyPassword_); at != std::string::npos;
         at = text.find(proxyPassword_, at + 3))
        text.replace(at, proxyPassword_.size(), "***");
    return text;
}

}  // namespace vigilo
