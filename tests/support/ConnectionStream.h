#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <string>

namespace vigilo::test {

// One accepted connection as cpp-httplib's Stream, kept for the connection's
// whole life so that bytes read ahead are never lost between requests.
// Writes never raise SIGPIPE.
class ConnectionStream : public httplib::Stream {
public:
    ConnectionStream(int socket, std::chrono::milliseconds ioTimeout);

    // Waits until a request's first bytes are there, the peer has closed or the
    // socket was shut down; false when the wait ran out.
    bool waitForRequest(std::chrono::milliseconds idle);

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    int socket() const override { return socket_; }

private:
    bool poll(short events, std::chrono::milliseconds timeout) const;

    int socket_;
    std::chrono::milliseconds ioTimeout_;
    std::string buffer_;
    std::size_t offset_ = 0;
};

}  // namespace vigilo::test
