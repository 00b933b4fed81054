#pragma once

#include <vector>

namespace vigilo {

// The descriptors this process has open, in ascending order.
std::vector<int> OpenDescriptors();

// Sets close-on-exec on the descriptors opened since `before` was listed (by
// OpenDescriptors). Libraries make sockets of their own without it
// (libcurl's internal socketpair), and a program started later (a bus
// launcher, a sound server) would inherit them. Only the new ones are
// touched, each with one call that does not read it, so a descriptor another
// thread has just opened or closed meanwhile is left whole: close-on-exec
// suits any descriptor of this program, none of which is meant to cross an
// exec.
void MarkNewDescriptorsCloseOnExec(const std::vector<int>& before);

}  // namespace vigilo
