#include "tests/support/OtherUser.h"

#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/support/ChildProcess.h"

namespace vigilo::test {

namespace {

// useradd and userdel live in sbin, which a test's PATH may lack.
std::string Tool(const std::string& name) {
    const std::string found = ChildProcess::Find(name);
    return found.empty() ? "/usr/sbin/" + name : found;
}

// Other tests may change the user database at the same moment: useradd and
// userdel then fail to take its lock, and another try a moment later works.
bool RunRetrying(const std::vector<std::string>& argv) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (ChildProcess::Run(argv, {}, std::chrono::seconds(20))) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

}  // namespace

OtherUser::OtherUser() {
    if (::geteuid() != 0) {
        reason_ = "only root can make a second user";
        return;
    }
    static std::atomic<int> made{0};
    name_ = "vigilo-t" + std::to_string(::getpid()) + "-" + std::to_string(++made);
    if (!RunRetrying({Tool("useradd"), "--system", "--user-group", "--no-create-home", "--shell",
                      "/usr/sbin/nologin", name_})) {
        reason_ = "useradd " + name_ + " failed";
        name_.clear();
        return;
    }
    const passwd* entry = ::getpwnam(name_.c_str());
    if (!entry) {
        reason_ = "useradd made no " + name_;
        return;
    }
    uid_ = entry->pw_uid;
    gid_ = entry->pw_gid;
    available_ = true;
}

OtherUser::~OtherUser() {
    if (!name_.empty()) RunRetrying({Tool("userdel"), name_});
}

bool OtherUser::MakeLink(const std::string& target, const std::string& link) const {
    std::error_code error;
    std::filesystem::create_symlink(target, link, error);
    return !error && Own(link);
}

bool OtherUser::Own(const std::string& path) const {
    return available_ && ::lchown(path.c_str(), uid_, gid_) == 0;
}

}  // namespace vigilo::test
