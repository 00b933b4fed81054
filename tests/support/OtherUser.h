#pragma once

#include <sys/types.h>

#include <string>

namespace vigilo::test {

// A second user of this machine, made for one test with useradd (a name of
// its own, with a group of the same name) and removed with userdel when the
// object goes, on a failed test too. Only root can make one: where it could
// not be made, available() is false and reason() says why.
class OtherUser {
public:
    OtherUser();
    ~OtherUser();
    OtherUser(const OtherUser&) = delete;
    OtherUser& operator=(const OtherUser&) = delete;

    bool available() const { return available_; }
    const std::string& reason() const { return reason_; }
    const std::string& name() const { return name_; }
    uid_t uid() const { return uid_; }
    gid_t gid() const { return gid_; }

    // A symbolic link at `link` that leads to `target`, owned by this user
    // as if they had made it (chown -h).
    bool MakeLink(const std::string& target, const std::string& link) const;
    // Gives path itself (never what a link leads to) to this user and group.
    bool Own(const std::string& path) const;

private:
    bool available_ = false;
    std::string reason_;
    std::string name_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
};

}  // namespace vigilo::test
