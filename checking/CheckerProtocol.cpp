#include "checking/CheckerProtocol.h"

#include <mutex>
#include <utility>

#include "watch/FieldText.h"

namespace vigilo {

namespace {

std::optional<std::string> Fetch(HttpClient& http, WatchState& state, int32_t topic,
                                 CheckerKey key) {
    std::string address;
    {
        std::lock_guard<std::mutex> lock(state.watchLock);
        address = BuildRequestAddress(state.settings, topic, key);
        ApplyProxySettings(http, state.settings);
    }
    HttpResponse reply = http.Get(address);
    if (!reply.ok) return std::nullopt;
    return std::move(reply.body);
}

}  // namespace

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

std::optional<int32_t> QueryCount(HttpClient& http, WatchState& state, int32_t topic) {
    std::optional<std::string> body = Fetch(http, state, topic, CheckerKey::Count);
    if (!body) return std::nullopt;
    return ReadCount(*body);
}

std::optional<std::string> QueryName(HttpClient& http, WatchState& state, int32_t topic) {
    return Fetch(http, state, topic, CheckerKey::Name);
}

}  // namespace vigilo
