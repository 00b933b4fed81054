#pragma once

#include <functional>
#include <string>

namespace vigilo::test {

// Moves this process into a user and mount namespace of its own, as the same
// user, with every mount private: what it mounts afterwards nobody else sees,
// and it all goes with the process. Only for a single-threaded process (a
// forked child). false where the system allows no such thing.
bool EnterOwnMountNamespace();

// Mounts dir over itself read-only, inside the namespace entered above: not
// even root can change anything under it there.
bool MountReadOnly(const std::string& dir);

// What `work` reported from a forked child that saw `dir` read-only.
struct ReadOnlyRun {
    bool unsupported = false;  // the system allows no private mount
    bool done = false;         // the child ran `work` and handed its report over
    std::string report;
};

// Runs `work` in a forked child inside a mount namespace of its own, with
// `dir` mounted read-only there, and gives back what `work` returned.
ReadOnlyRun RunWithFolderReadOnly(const std::string& dir, const std::function<std::string()>& work);

}  // namespace vigilo::test
