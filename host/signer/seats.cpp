#include "halvane/signer/seats.h"

#include <stdexcept>

namespace halvane::signer {

GrantSlots seatGrants(int seat) {
    if (seat < 0 || seat >= kSeatCount) throw std::out_of_range("Unknown seat");
    // Squad A is seats 0, 2, 3, 4 and Squad B seats 1, 5, 6, 7; the leaders 0 and 1 share the
    // radio and are the only ones who may speak to everybody.
    const bool squadA = seat == 0 || (seat >= 2 && seat <= 4);
    const bool leader = seat < 2;
    GrantSlots slots;
    slots[0] = RoomGrant{squadA ? "a" : "b", true};
    if (leader) slots[1] = RoomGrant{"radio", true};
    slots[2] = RoomGrant{"all", leader};
    return slots;
}

}  // namespace halvane::signer
