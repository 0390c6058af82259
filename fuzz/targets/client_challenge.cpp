// The client's reading of the challenge and the answer it builds from it (four fields:
// the server's first message, user id, GUID, password). The server must read the
// answer back to the same user id, GUID and proof whenever their shape allows it.

#include "backend/hub/handshake_text.h"
#include "fuzz/fuzz_support.h"
#include "sdk/messaging/wire_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = fuzz::fields(fuzz::asText(data, size), 4);
    const std::string challenge = cloud::wire::challengeOf(fuzz::asBytes(parts[0]));
    FUZZ_CHECK(challenge.find('/') == std::string::npos);
    const std::string_view certificate = "fuzz certificate";
    const std::string proof =
        cloud::wire::challengeProof(challenge, parts[1], parts[3], fuzz::asBytes(certificate));
    FUZZ_CHECK(proof.size() == 64 &&
               proof.find_first_not_of("0123456789ABCDEF") == std::string::npos);
    const std::string answer = cloud::wire::challengeAnswer(parts[1], parts[2], proof);
    const auto read = cloudd::hub::parseChallengeAnswer(answer);
    const bool readable = !parts[1].empty() && !parts[2].empty() &&
                          parts[2].find('#') == std::string_view::npos &&
                          answer.size() <= cloudd::hub::kMaxAnswerSize;
    // A GUID with '#' moves the split (the server takes the last '#'): no promise then.
    if (readable) {
        FUZZ_CHECK(read.has_value());
        FUZZ_CHECK(read->userId == parts[1] && read->gguid == parts[2] && read->proof == proof);
    } else if (parts[1].empty() || parts[2].empty()) {
        FUZZ_CHECK(!read.has_value() || parts[2].find('#') != std::string_view::npos);
    }
    return 0;
}
