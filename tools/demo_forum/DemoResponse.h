#pragma once

#include <string>

namespace vigilo {

struct DemoResponse {
    int status = 200;
    std::string contentType;
    std::string body;
    std::string location;       // for a redirect; empty otherwise
    bool stateChanged = false;  // the topics changed: save them
};

}  // namespace vigilo
