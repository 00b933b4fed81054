// A stand-in browser: writes the address it was given and the descriptors it
// was started with to $VIGILO_TEST_BROWSER_LOG, then stays until the file
// $VIGILO_TEST_BROWSER_LOG.release appears (30 s at most), and notes its end.
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    std::string fds;
    if (DIR* listing = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(listing))
            if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != ::dirfd(listing))
                fds += std::string(fds.empty() ? "" : " ") + entry->d_name;
        ::closedir(listing);
    }
    const char* log = std::getenv("VIGILO_TEST_BROWSER_LOG");
    if (!log) return 2;
    {
        std::ofstream out(std::string(log) + ".part");
        out << "address " << (argc > 1 ? argv[1] : "") << "\narguments " << argc - 1
            << "\ndescriptors " << fds << "\n";
    }
    std::rename((std::string(log) + ".part").c_str(), log);
    const std::string release = std::string(log) + ".release";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (::access(release.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ofstream(log, std::ios::app) << "ended\n";
    return 0;
}
