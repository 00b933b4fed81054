// vigilo-demo-forum: a small forum with a checker script, for trying Vigilo
// out and for end-to-end tests. The logic lives in DemoSite and DemoForum;
// DemoServer wires them to cpp-httplib, a clock and the signals.

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "tools/demo_forum/DemoOptions.h"
#include "tools/demo_forum/DemoServer.h"

int main(int argc, char** argv) {
    using vigilo::DemoOptions;
    std::string error;
    const std::optional<DemoOptions> options =
        DemoOptions::Parse(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options) {
        std::cerr << "vigilo-demo-forum: " << error << "\n" << DemoOptions::Usage();
        return 2;
    }
    if (options->help) {
        std::cout << DemoOptions::Usage();
        return 0;
    }
    vigilo::DemoServer server(*options);
    return server.Run();
}
