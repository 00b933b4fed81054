/*
 * Builds the GET that asks the checker script about one topic, sends it, and hands back the count
 * or the raw name text. Both kinds of query go through Send, which reads the shared settings under
 * watchLock.
 */
#include "checking/CheckerProtocol.h"

#include <mutex>
#include <utility>

#include "watch/FieldText.h"

namespace vigilo {

namespace {

HttpResponse Send(HttpClient& http, WatchState& state, int32_t topic, CheckerKey key) {
    std::string address;
    {
        // One holding covers both calls, so the address and the proxy come from the same state of
        // the settings. It ends before the GET, so a slow server does not keep other users of
        // watchLock waiting.
        std::lock_guard<std::mutex> lock(state.watchLock);
        address = BuildRequestAddress(state.settings, topic, key);
        ApplyProxySettings(http, state.settings);
    }
    return http.Get(address);
}

std::optional<std::string> Fetch(HttpClient& http, WatchState& state, int32_t topic,
                                 CheckerKey key) {
    HttpResponse reply = Send(http, state, topic, key);
    if (!reply.ok) return std::nullopt;
    return std::move(reply.body);
}

}  // namespace

// With postVar "post_id", topic 345 and countKey "how_many", the part after the URL is
// "?post_id=345&how_many".
std::string BuildRequestAddress(const SSetupInfo& settings, int32_t topic, CheckerKey key) {
    const std::string_view keyText =
        key == CheckerKey::Count ? FieldText(settings.countKey) : FieldText(settings.nameKey);
    std::string address(FieldText(settings.checkerUrl));
    address += '?';
    address += FieldText(settings.postVar);
    address += '=';
    address += std::to_string(topic);
    address += '&';
    address += keyText;
    return address;
}

void ApplyProxySettings(HttpClient& http, const SSetupInfo& settings) {
    http.setProxy(std::string(FieldText(settings.proxyHost)), settings.proxyPort,
                  std::string(FieldText(settings.proxyUser)),
                  std::string(FieldText(settings.proxyPassword)));
}

CountReply AskCount(HttpClient& http, WatchState& state, int32_t topic) {
    HttpResponse reply = Send(http, state, topic, CheckerKey::Count);
    CountReply answer;
    // Filled in for failed requests too, so the caller can see why count is empty. A reply that
    // came but is no number gives -1, not nullopt.
    answer.failure = reply.failure;
    answer.status = reply.status;
    answer.retryAfter = std::move(reply.retryAfter);
    if (reply.ok) answer.count = ReadCount(reply.body);
    return answer;
}

std::optional<int32_t> QueryCount(HttpClient& http, WatchState& state, int32_t topic) {
    return AskCount(http, state, topic).count;
}

std::optional<std::string> QueryName(HttpClient& http, WatchState& state, int32_t topic) {
    return Fetch(http, state, topic, CheckerKey::Name);
}

}  // namespace vigilo
