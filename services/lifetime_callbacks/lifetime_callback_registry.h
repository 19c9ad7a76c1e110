#pragma once
// LifetimeCallbackRegistry: callbacks that run once when a watched object goes away, each with the
// user data it was registered with (usually the object that wants to know, such as a component
// holding bindings to the watched object).
//
// Two ways to call it. Explicit: Register (watched, callback, user data), RemoveAllForUser (user
// data), NotifyDestroyed (watched). Selected, for call sites that work on one object: Select (x),
// then Register (watched, callback) registers with x as the user data, RemoveAll forgets every
// callback whose user data is x, and Unregister tells the registry that x itself goes away: the
// callbacks x registered as user are forgotten without running (their user data would dangle),
// then the callbacks watching x run once and are forgotten.
//
// Object destruction notifies the registry (BaseObject's destructor calls NotifyDestroyed). The
// registry has its own lock, so objects may be destroyed on any thread; callbacks run after the
// lock is left and may use the registry themselves. The selection is the caller's and is meant for
// the main thread.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "services/sync/sync_lock.h"

using LifetimeCallback = void (*)(void* watched, void* userData);

class LifetimeCallbackRegistry {
public:
    static LifetimeCallbackRegistry& Instance();

    LifetimeCallbackRegistry() = default;
    LifetimeCallbackRegistry(const LifetimeCallbackRegistry&) = delete;
    LifetimeCallbackRegistry& operator=(const LifetimeCallbackRegistry&) = delete;

    // One entry per (watched, callback, user data); a repeated registration is ignored. A null
    // watched object or callback registers nothing.
    void Register(void* watched, LifetimeCallback callback, void* userData);
    // Forgets every callback registered with this user data, without running it.
    void RemoveAllForUser(void* userData);
    // Runs and forgets every callback registered for the watched object, in registration order.
    void NotifyDestroyed(void* watched);
    bool HasCallbacksFor(void* watched) const;
    size_t Count() const;

    void Select(void* selected) { selected_ = selected; }
    void* Selected() const { return selected_; }
    void Register(void* watched, LifetimeCallback callback) { Register(watched, callback, selected_); }
    void RemoveAll() { RemoveAllForUser(selected_); }
    void Unregister() {
        void* going = selected_;
        RemoveAllForUser(going);
        NotifyDestroyed(going);
    }

private:
    struct Entry {
        void* watched;
        LifetimeCallback callback;
        void* userData;
    };

    mutable SyncLock lock_;
    std::vector<Entry> entries_;
    void* selected_ = nullptr;
    // Read without the lock on every destruction, so that objects without callbacks pay one load.
    volatile int32_t count_ = 0;
};
