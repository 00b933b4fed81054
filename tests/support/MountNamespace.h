#pragma once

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

}  // namespace vigilo::test
