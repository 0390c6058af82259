/*
 * Takes a snapshot of a process's memory and accumulated CPU time, so a caller gets the CPU of a
 * period by subtracting two results. Values that cannot be read stay 0.
 */
#include "bench/soak/process_usage.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace soak {

ProcessUsage usageOf(pid_t pid) {
    ProcessUsage usage;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        // rfind from position 0 tests the prefix only; atol then skips the blanks and stops before
        // the unit.
        if (line.rfind("VmRSS:", 0) == 0) {
            usage.rssKb = std::atol(line.c_str() + 6);
        } else if (line.rfind("VmHWM:", 0) == 0) {
            usage.hwmKb = std::atol(line.c_str() + 6);
        }
    }
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)),
                           std::istreambuf_iterator<char>());
    // The command name may itself contain spaces or parentheses, so the last ')' marks its end.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos || close + 2 > text.size()) {
        return usage;
    }
    // Fields after the command name in parentheses; utime and stime are the 14th and 15th.
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    // The text after ") " begins with field 3.
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14 || i == 15) {
            ticks += std::atof(field.c_str());
        }
    }
    // At 100 ticks per second, 250 ticks give 2.5 s.
    usage.cpuSeconds = ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
    return usage;
}

}  // namespace soak
