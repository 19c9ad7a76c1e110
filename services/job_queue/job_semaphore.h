#pragma once
// JobSemaphore: a counting semaphore, where idle workers sleep until the queue has work for them.
// Release(n) lets n waits through, whether their threads are already waiting or come later.
// Every operation may enter the kernel (under Wine, a round trip to the server), so the queue
// calls them only to put a worker to sleep or to wake sleeping ones. Storage is opaque so that
// this header stays free of <windows.h>.

#include <cstdint>

class JobSemaphore {
public:
    JobSemaphore() { Init(); }
    ~JobSemaphore() { Destroy(); }
    JobSemaphore(const JobSemaphore&) = delete;
    JobSemaphore& operator=(const JobSemaphore&) = delete;

    // The count starts at 0. Init and Destroy are harmless when repeated; Destroy drops any count.
    void Init();
    void Destroy();
    void Release(int32_t count);
    // Blocks until the count is above 0, then takes one.
    void Wait();

private:
    alignas(8) unsigned char storage_[32];
    bool initialised_ = false;
};
