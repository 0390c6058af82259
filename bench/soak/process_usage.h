#pragma once
// Memory and CPU of a process, read from /proc/<pid>/status and /proc/<pid>/stat.

#include <sys/types.h>

namespace soak {

struct ProcessUsage {
    long rssKb = 0;
    long hwmKb = 0;
    double cpuSeconds = 0;  // user + system
};

ProcessUsage usageOf(pid_t pid);

}  // namespace soak
