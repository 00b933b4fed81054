#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "watch/SPostInfo.h"

namespace vigilo {

// A reference to a record that may be freed meanwhile; resolve it through
// post_list::resolve under watchLock before use.
struct PostRef {
    SPostInfo* post = nullptr;
    uint64_t serial = 0;
};

// The watch list: owns its records, keeps them in order.
class post_list {
public:
    using Records = std::vector<std::unique_ptr<SPostInfo>>;

    post_list() = default;
    post_list(const post_list&) = delete;
    post_list& operator=(const post_list&) = delete;

    // Appends a record and gives it a fresh in-memory identity.
    SPostInfo* append(std::unique_ptr<SPostInfo> record);
    std::size_t count() const { return records_.size(); }
    // Whether a record was ever appended (loaded or added), even if none is
    // left: only such an empty list has topics to take out of posts.dat.
    bool heldRecords() const { return heldRecords_; }
    // The record at position n from 0, or null when n is not below count().
    SPostInfo* at(std::size_t n) const { return n < records_.size() ? records_[n].get() : nullptr; }
    SPostInfo* FindById(uint32_t id) const;
    bool contains(const SPostInfo* record) const;
    // The record still listed under this reference, or null.
    SPostInfo* Resolve(const PostRef& ref) const;
    static PostRef refTo(SPostInfo* record) { return {record, record ? record->serial : 0}; }
    // Takes a record out of the list; the caller decides when to free it.
    std::unique_ptr<SPostInfo> remove(const SPostInfo* record);
    void clear() { records_.clear(); }

    Records::const_iterator begin() const { return records_.begin(); }
    Records::const_iterator end() const { return records_.end(); }

private:
    Records records_;
    bool heldRecords_ = false;
};

}  // namespace vigilo
