#pragma once

#include <vector>

namespace vigilo {

// The descriptors this process has open, in ascending order.
std::vector<int> OpenDescriptors();

// Sets close-on-exec on the sockets opened since `before` was listed (by
// OpenDescriptors) that lack it. Libraries make sockets of their own without
// it (libcurl's internal socketpair), and a program started later (the
// browser, a bus launcher) would inherit them. Only the new ones are touched:
// a descriptor another thread uses is none of this call's business.
void MarkNewSocketsCloseOnExec(const std::vector<int>& before);

}  // namespace vigilo
