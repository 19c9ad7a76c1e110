/*
 * Keeps one process-wide list of callbacks to run when a watched address goes away. Registration
 * and removal edit the list under the lock and then refresh count_ from its size. NotifyDestroyed
 * looks at that count first, moves the matching entries out under the lock, and calls them after
 * releasing it.
 */
#include "services/lifetime_callbacks/lifetime_callback_registry.h"

LifetimeCallbackRegistry& LifetimeCallbackRegistry::Instance() {
    // Never destroyed: objects may still be destroyed by other statics at exit.
    static LifetimeCallbackRegistry* registry = new LifetimeCallbackRegistry();
    return *registry;
}

void LifetimeCallbackRegistry::Register(void* watched, LifetimeCallback callback, void* userData) {
    if (watched == nullptr || callback == nullptr)
        return;
    SyncLockScope scope(lock_);
    for (const Entry& entry : entries_) {
        if (entry.watched == watched && entry.callback == callback && entry.userData == userData)
            return;
    }
    entries_.push_back(Entry{watched, callback, userData});
    count_ = static_cast<int32_t>(entries_.size());
}

void LifetimeCallbackRegistry::RemoveAllForUser(void* userData) {
    SyncLockScope scope(lock_);
    for (auto it = entries_.begin(); it != entries_.end();) {
        // erase answers the element after the removed one, so the iterator is stepped only when
        // nothing was removed.
        if (it->userData == userData)
            it = entries_.erase(it);
        else
            ++it;
    }
    count_ = static_cast<int32_t>(entries_.size());
}

void LifetimeCallbackRegistry::NotifyDestroyed(void* watched) {
    if (count_ == 0 || watched == nullptr)
        return;
    // Matches leave the list before the first callback runs, so a callback that registers or
    // removes entries cannot disturb this loop, and a second notification for the same address
    // finds none of them left.
    std::vector<Entry> due;
    {
        SyncLockScope scope(lock_);
        for (auto it = entries_.begin(); it != entries_.end();) {
            if (it->watched == watched) {
                due.push_back(*it);
                it = entries_.erase(it);
            } else {
                ++it;
            }
        }
        count_ = static_cast<int32_t>(entries_.size());
    }
    for (const Entry& entry : due)
        entry.callback(entry.watched, entry.userData);
}

bool LifetimeCallbackRegistry::HasCallbacksFor(void* watched) const {
    SyncLockScope scope(lock_);
    for (const Entry& entry : entries_) {
        if (entry.watched == watched)
            return true;
    }
    return false;
}

size_t LifetimeCallbackRegistry::Count() const {
    SyncLockScope scope(lock_);
    return entries_.size();
}
