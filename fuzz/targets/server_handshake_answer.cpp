// The server's reading of the client's answer to the challenge. What it accepts must
// have the promised shape, and the answer the client would build from the parsed
// values must read back to the same values.

#include <algorithm>
#include <cctype>

#include "backend/hub/handshake_text.h"
#include "fuzz/fuzz_support.h"
#include "sdk/messaging/wire_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto answer = cloudd::hub::parseChallengeAnswer(fuzz::asText(data, size));
    if (!answer) {
        return 0;
    }
    FUZZ_CHECK(size <= cloudd::hub::kMaxAnswerSize);
    FUZZ_CHECK(!answer->userId.empty());
    FUZZ_CHECK(!answer->gguid.empty() && answer->gguid.find('#') == std::string::npos);
    FUZZ_CHECK(answer->proof.size() == 64);
    FUZZ_CHECK(std::all_of(answer->proof.begin(), answer->proof.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F');
    }));
    const std::string rebuilt =
        cloud::wire::challengeAnswer(answer->userId, answer->gguid, answer->proof);
    const auto again = cloudd::hub::parseChallengeAnswer(rebuilt);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(again->userId == answer->userId && again->gguid == answer->gguid &&
               again->proof == answer->proof);
    return 0;
}
