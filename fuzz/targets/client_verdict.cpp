// The client's reading of the server's verdict. An acceptance must give the token's
// four parts of 8 digits and ak4 in octal; and every acceptance the server can write
// (status, session id and token taken from the input: three fields) must read back as
// an acceptance with the same values.

#include <charconv>
#include <cstring>

#include "backend/hub/handshake_text.h"
#include "fuzz/fuzz_support.h"
#include "sdk/messaging/wire_format.h"

namespace {

void checkReading(std::span<const std::uint8_t> message) {
    const cloud::wire::Verdict verdict = cloud::wire::parseVerdict(message);
    if (verdict.kind == cloud::wire::Verdict::Kind::accepted) {
        FUZZ_CHECK(verdict.ak1.size() == 8 && verdict.ak2.size() == 8 && verdict.ak3.size() == 8 &&
                   verdict.ak4.size() == 8);
        FUZZ_CHECK(!verdict.ak4oct.empty());
        FUZZ_CHECK(verdict.ak4oct.find_first_not_of("01234567") == std::string::npos);
    } else if (verdict.kind == cloud::wire::Verdict::Kind::denied) {
        FUZZ_CHECK(verdict.deniedCode != 0);
    }
}

void checkRoundTrip(std::string_view status, std::string_view ssn, std::string_view token) {
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(status.data(), status.data() + status.size(), value);
    if (error != std::errc()) {
        return;
    }
    cloudd::hub::SessionRecord session;
    session.srv = 1;
    session.ssn = std::string(ssn);
    session.accessToken = std::string(token);
    const auto written = cloudd::hub::formatAcceptance(value, session, 7);
    if (!written) {
        return;
    }
    const cloud::wire::Verdict verdict = cloud::wire::parseVerdict(fuzz::asBytes(*written));
    FUZZ_CHECK(verdict.kind == cloud::wire::Verdict::Kind::accepted);
    FUZZ_CHECK(verdict.playerStatus == value);
    FUZZ_CHECK(verdict.ssn == session.ssn);
    FUZZ_CHECK(verdict.ak1 + verdict.ak2 + verdict.ak3 + verdict.ak4 == session.accessToken);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    checkReading(std::span<const std::uint8_t>(data, size));
    const auto parts = fuzz::fields(fuzz::asText(data, size), 3);
    checkRoundTrip(parts[0], parts[1], parts[2]);
    return 0;
}
