#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace vigilo::test {

// Connections to a server on 127.0.0.1 that each send the start of a request
// and then wait, as a careless or hostile client does; closed when the object goes.
class HalfOpenConnections {
public:
    // Throws when a connection cannot be made or its bytes cannot be sent.
    HalfOpenConnections(int port, std::size_t count, const std::string& start);
    ~HalfOpenConnections();
    HalfOpenConnections(const HalfOpenConnections&) = delete;
    HalfOpenConnections& operator=(const HalfOpenConnections&) = delete;

    // Sends `more` on each of them that the server has neither closed nor
    // answered, as a client dripping its request does; how many were sent to.
    std::size_t sendMore(const std::string& more);
    // How many of them the server has neither closed nor answered.
    std::size_t stillWaiting() const;
    // Waits until the server has closed every one of them; false when `limit`
    // ran out first.
    bool waitAllClosed(std::chrono::milliseconds limit) const;

private:
    std::vector<int> sockets_;
};

}  // namespace vigilo::test
