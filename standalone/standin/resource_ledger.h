// The live handles of one kind of resource the host hands out and expects
// back: what tells a handle the host made from any other, and the host's
// count of them (Host::Outstanding), which a leak leaves above zero. Not
// locked itself: its owner's mutex guards it with the rest of its state.
#pragma once

#include <map>

#include "standin/host.h"

namespace standin {

// `Handle` is a pointer; `Info`, what the owner keeps of each. The same
// handle may be handed out more than once (a record checked out twice) and
// is live until it is handed back as often.
template <typename Handle, typename Info = bool>
class ResourceLedger {
public:
    ResourceLedger(Host& host, Resource kind) : host_(host), kind_(kind) {}
    ResourceLedger(const ResourceLedger&) = delete;
    ResourceLedger& operator=(const ResourceLedger&) = delete;

    // Handed out: live and counted.
    void Note(Handle handle, Info info = {}) {
        live_.emplace(handle, info);
        host_.Acquired(kind_);
    }
    // Handed back: false when `handle` is not live (null, never handed out,
    // handed back already); else it is live once less and counted once less.
    bool Forget(Handle handle) {
        const auto it = handle ? live_.find(handle) : live_.end();
        if (it == live_.end()) return false;
        live_.erase(it);
        host_.Released(kind_);
        return true;
    }
    // What the owner keeps of a live handle; null when it is not live.
    Info* Find(Handle handle) {
        const auto it = handle ? live_.find(handle) : live_.end();
        return it == live_.end() ? nullptr : &it->second;
    }
    const Info* Find(Handle handle) const { return const_cast<ResourceLedger*>(this)->Find(handle); }
    bool Knows(Handle handle) const { return Find(handle) != nullptr; }
    // `fn(handle, info)` for every live handle, once per time it was handed
    // out; `info` may be changed.
    template <typename Fn>
    void ForEach(Fn fn) {
        for (auto& [handle, info] : live_) fn(handle, info);
    }

private:
    Host& host_;
    Resource kind_;
    std::multimap<Handle, Info> live_;
};

}  // namespace standin
