#pragma once
// GUIDs: 16 bytes, written as 36 lower-case characters
// "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx". New ones are random (version 4) from
// the system's entropy source. A game's GUIDs are configuration that must not be
// logged or shown.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::random {

class Guid {
  public:
    // The nil GUID (all zero).
    Guid() = default;
    explicit Guid(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

    // A new random version-4 GUID. Any thread.
    static Guid generate();
    // Reads 36 characters with hyphens at 8, 13, 18 and 23, or 32 hex digits
    // without them; letters in either case. Anything else gives nullopt.
    static std::optional<Guid> parse(std::string_view text);

    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }
    // 36 lower-case characters with hyphens.
    std::string text() const;
    // 4 for a random GUID (the high half of byte 6).
    int version() const { return bytes_[6] >> 4; }
    bool isNil() const;

    friend bool operator==(const Guid&, const Guid&) = default;

  private:
    std::array<std::uint8_t, 16> bytes_{};
};

// Guid::generate().text().
std::string newGuidText();
// True when `text` is a GUID in the 36-character form (either letter case).
bool isGuidText(std::string_view text);

}  // namespace platform::random
