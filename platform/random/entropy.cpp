/*
 * Fills buffers with random bytes from the kernel's getrandom; randomBytes does the same for a
 * vector it allocates.
 */
#include "platform/random/entropy.h"

#include <sys/random.h>

#include <cerrno>
#include <system_error>

namespace platform::random {

void fillRandomBytes(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t got = getrandom(out.data() + done, out.size() - done, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        // getrandom may deliver fewer bytes than asked, so the loop goes on from done until out is
        // full.
        done += static_cast<std::size_t>(got);
    }
}

std::vector<std::uint8_t> randomBytes(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    fillRandomBytes(bytes);
    return bytes;
}

}  // namespace platform::random
