#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace halvane::signer {

inline constexpr int kSeatCount = 8;

// The lab's participant identities, by seat.
inline constexpr std::array<std::string_view, kSeatCount> kSeatNames = {
    "Ivo", "Nova", "Wren", "Ellis", "Dale", "Quinn", "Blake", "Rowan"};

struct RoomGrant {
    std::string_view room;  // "a", "b", "radio" or "all"
    bool publish;
};

// Slot 0 the squad room, 1 the shared radio, 2 everybody; empty where the seat does not join.
using GrantSlots = std::array<std::optional<RoomGrant>, 3>;

// Fails with std::out_of_range for a seat outside 0..7.
GrantSlots seatGrants(int seat);

}  // namespace halvane::signer
