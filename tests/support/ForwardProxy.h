#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/LocalHttpServer.h"
#include "tests/support/RecordedRequest.h"

namespace vigilo::test {

// A small forward HTTP proxy on 127.0.0.1 at an ephemeral port. It takes
// absolute-form requests ("GET http://host:port/path?query HTTP/1.1"),
// forwards them without the Proxy-* headers and returns the target's reply.
// The forwarding side is cpp-httplib's client, which adds its own User-Agent
// when the request has none.
class ForwardProxy {
public:
    ForwardProxy();

    // From now on a request passes only with this Basic Proxy-Authorization;
    // others get 407 and are not forwarded.
    void requireBasic(const std::string& user, const std::string& password);

    uint16_t port() const { return front_.port(); }
    // Every request as the proxy received it, Proxy-Authorization included.
    std::vector<RecordedRequest> requests() const { return front_.requests(); }
    // Requests passed on to their target.
    std::size_t forwarded() const;

private:
    LocalHttpServer::Reply forward(const RecordedRequest& request);

    mutable std::mutex mutex_;
    std::optional<std::string> expected_;  // the whole Proxy-Authorization value
    std::size_t forwarded_ = 0;
    // Last, so that it stops before the members its handler uses go away.
    LocalHttpServer front_;
};

}  // namespace vigilo::test
