#pragma once
// Re-entrant lock: the thread that holds it may enter it again (a pool heap takes its own lock
// inside its own operations). Storage is opaque so that this header stays free of <windows.h>.

#include <cstdint>

class SyncLock {
public:
    SyncLock() { Init(); }
    ~SyncLock() { Destroy(); }
    SyncLock(const SyncLock&) = delete;
    SyncLock& operator=(const SyncLock&) = delete;

    // Init and Destroy exist for owners that manage the lock's life explicitly; the constructor
    // and destructor call them, and each is harmless when repeated.
    void Init();
    void Destroy();
    void Enter();
    void Leave();
    bool TryEnter();

private:
    alignas(8) unsigned char storage_[64];
    bool initialised_ = false;
};

class SyncLockScope {
public:
    explicit SyncLockScope(SyncLock& lock) : lock_(lock) { lock_.Enter(); }
    ~SyncLockScope() { lock_.Leave(); }
    SyncLockScope(const SyncLockScope&) = delete;
    SyncLockScope& operator=(const SyncLockScope&) = delete;

private:
    SyncLock& lock_;
};
