/*
 * Keeps the owned records in order and finds them by id, address or reference, each time by a
 * linear search.
 */
#include "watch/post_list.h"

#include <algorithm>
#include <atomic>

namespace vigilo {

namespace {
// Shared by all lists and never reset; starting at 1 leaves 0 to an unset PostRef.
std::atomic<uint64_t> nextSerial{1};
}

SPostInfo* post_list::append(std::unique_ptr<SPostInfo> record) {
    record->serial = nextSerial.fetch_add(1, std::memory_order_relaxed);
    records_.push_back(std::move(record));
    heldRecords_ = true;
    return records_.back().get();
}

SPostInfo* post_list::FindById(uint32_t id) const {
    for (const auto& r : records_)
        if (r->id == id) return r.get();
    return nullptr;
}

bool post_list::contains(const SPostInfo* record) const {
    return std::any_of(records_.begin(), records_.end(),
                       [record](const auto& r) { return r.get() == record; });
}

SPostInfo* post_list::Resolve(const PostRef& ref) const {
    if (!ref.post) return nullptr;
    // Only addresses are compared until one matches, so a freed record is not read. The serial
    // then rejects a newer record placed at the same address.
    for (const auto& r : records_)
        if (r.get() == ref.post) return r->serial == ref.serial ? r.get() : nullptr;
    return nullptr;
}

std::unique_ptr<SPostInfo> post_list::remove(const SPostInfo* record) {
    auto it = std::find_if(records_.begin(), records_.end(),
                           [record](const auto& r) { return r.get() == record; });
    if (it == records_.end()) return nullptr;
    // Ownership moves out before the erase, which would otherwise free the record.
    std::unique_ptr<SPostInfo> taken = std::move(*it);
    records_.erase(it);
    return taken;
}

}  // namespace vigilo
