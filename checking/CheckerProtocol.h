#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "HttpClient.h"
#include "SSetupInfo.h"
#include "WatchState.h"

namespace vigilo {

// What a request asks the checker script for.
enum class CheckerKey { Count, Name };

// The most bytes SPostInfo.name can hold.
inline constexpr std::size_t kMaxTitleBytes = 254;

// "<checkerUrl>?<postVar>=<topic>&<key>": the topic as signed decimal, the key
// bare. The texts go in as they are (Windows-1251), nothing is escaped.
std::string BuildRequestAddress(const SSetupInfo& settings, int32_t topic, CheckerKey key);

// Copies the proxy host, port, user name and password into the client.
// The caller holds watchLock.
void ApplyProxySettings(HttpClient& http, const SSetupInfo& settings);

// The count rule: optional spaces, then a decimal int32 with an optional sign,
// or unsigned hex after "$", "x", "X", "0x" or "0X" up to FFFFFFFF taken as an
// int32 bit pattern, and nothing after. Every other body reads as -1.
int32_t ReadCount(std::string_view body);

// The title rule: nullopt for an empty body (no such topic); otherwise the
// body without leading and trailing codes <= 32, cut to kMaxTitleBytes.
std::optional<std::string> ReadTitle(std::string_view body);

// Both take the settings in one holding of watchLock, release it and then send
// the GET; nullopt means the request failed. QueryCount reads the body by the
// count rule, QueryName gives it unchanged.
std::optional<int32_t> QueryCount(HttpClient& http, WatchState& state, int32_t topic);
std::optional<std::string> QueryName(HttpClient& http, WatchState& state, int32_t topic);

}  // namespace vigilo
