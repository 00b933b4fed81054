#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vigilo {

struct DemoOptions {
    std::string address = "127.0.0.1";  // only what it is told; loopback unless asked
    int port = 8787;                    // 0: any free port (printed at start)
    std::string dataFile;               // empty: the topics live in memory only
    double activity = 1.5;              // random changes a minute; 0: none
    int quietSeconds = 10;              // at least this long between two random changes
    std::optional<uint64_t> seed;       // nullopt: a fresh one each run
    bool help = false;

    static const char* Usage();
    // nullopt with a reason in `error` for an unknown option or a bad value.
    // Accepts "--name value" and "--name=value".
    static std::optional<DemoOptions> Parse(const std::vector<std::string>& args,
                                            std::string& error);
};

}  // namespace vigilo
