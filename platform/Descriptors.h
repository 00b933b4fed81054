#pragma once

#include <vector>

namespace vigilo {

// The descriptors this process has open, in ascending order.
std::vector<int> OpenDescriptors();

// Sets close-on-exec on every socket of this process that lacks it. Libraries
// make sockets of their own without it (libcurl's internal socketpair), and a
// program started later (the browser, a bus launcher) would inherit them.
void MarkSocketsCloseOnExec();

}  // namespace vigilo
