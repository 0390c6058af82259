#pragma once
// Named layers (0..31) and masks of layers. Objects carry a layer number; physics queries
// and game data select layers by mask. The table is configured at start-up, before scenes
// load, and then only read (game thread).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::engine::data {

struct LayerMask {
    std::uint32_t bits = 0;

    static LayerMask everything() { return {0xFFFFFFFFu}; }
    static LayerMask of(int layer) {
        return {layer >= 0 && layer < 32 ? (1u << static_cast<unsigned>(layer)) : 0u};
    }
    bool contains(int layer) const { return (of(layer).bits & bits) != 0; }
    LayerMask operator|(LayerMask other) const { return {bits | other.bits}; }
    friend bool operator==(const LayerMask&, const LayerMask&) = default;
};

class LayerTable {
  public:
    static constexpr int kCount = 32;
    // Layers every table starts with.
    static constexpr int kDefault = 0;
    static constexpr int kUi = 5;
    static constexpr int kPlayer = 8;
    static constexpr int kEnemy = 9;

    LayerTable();

    // Names layer `index` (0..31); false for a bad index or a name another layer holds.
    bool name(int index, std::string name);
    std::optional<int> find(std::string_view name) const;
    // The layer's name, empty when unnamed.
    const std::string& nameOf(int index) const;
    // A mask of the named layers; nullopt when one of them is unknown.
    template <class Names>
    std::optional<LayerMask> mask(const Names& names) const {
        LayerMask mask;
        for (const auto& layerName : names) {
            auto index = find(layerName);
            if (!index) {
                return std::nullopt;
            }
            mask = mask | LayerMask::of(*index);
        }
        return mask;
    }

  private:
    std::array<std::string, kCount> names_;
};

}  // namespace platform::engine::data
