#include "tests/support/starting_threads.h"

#include <dirent.h>

// GoogleTest starts no thread of its own here, and a Linux process may end while a thread starts.
void StartGoogleTestThreadWatcher() {}

void WaitForStartingThreads() {}

int ProcessThreadCount() {
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
        return 0;
    int count = 0;
    while (const dirent* entry = readdir(tasks))
        if (entry->d_name[0] != '.')
            ++count;
    closedir(tasks);
    return count;
}
