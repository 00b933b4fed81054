#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "checking/CheckerReplies.h"
#include "platform/HttpClient.h"
#include "watch/SSetupInfo.h"
#include "watch/WatchState.h"

namespace vigilo {

// What a request asks the checker script for.
enum class CheckerKey { Count, Name };

// "<checkerUrl>?<postVar>=<topic>&<key>": the topic as signed decimal, the key
// bare. The texts go in as they are (Windows-1251), nothing is escaped.
std::string BuildRequestAddress(const SSetupInfo& settings, int32_t topic, CheckerKey key);

// Copies the proxy host, port, user name and password into the client.
// The caller holds watchLock.
void ApplyProxySettings(HttpClient& http, const SSetupInfo& settings);

// A count request as the pass's rules see it: the count, or why there was none.
struct CountReply {
    std::optional<int32_t> count;  // by the count rule; nullopt: the request failed
    HttpFailure failure = HttpFailure::Other;
    long status = 0;         // the HTTP status, 0 when none came
    std::string retryAfter;  // the reply's Retry-After, as sent
};
CountReply AskCount(HttpClient& http, WatchState& state, int32_t topic);

// Both take the settings in one holding of watchLock, release it and then send
// the GET; nullopt means the request failed. QueryCount reads the body by the
// count rule, QueryName gives it unchanged.
std::optional<int32_t> QueryCount(HttpClient& http, WatchState& state, int32_t topic);
std::optional<std::string> QueryName(HttpClient& http, WatchState& state, int32_t topic);

}  // namespace vigilo
