#pragma once

#include <cstdint>
#include <string>

namespace vigilo::test {

// A port on 127.0.0.1 that refuses every connection: bound, never listening,
// and held so that nothing else can take it while a test runs.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by pathAndQuery.
    std::string url(const std::string& pathAndQuery = "") const;

private:
    int socket_ = -1;
    uint16_t port_ = 0;
};

}  // namespace vigilo::test
