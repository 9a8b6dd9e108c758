/*
 * Turns shortcut registrations into Carbon hot keys and routes their events back to the callbacks.
 * `registerShortcut` translates key and modifiers through the tables, registers them under a fresh
 * id and stores the callback in `hotKeys_` by that id. `onHotKey` reads the id from an event and
 * finds the callback there. One event handler, installed by the constructor and removed by the
 * destructor, serves all the hot keys.
 */
#include <Carbon/Carbon.h>

#include <array>
#include <map>
#include <string>

#include "halvane/input/shortcut_service.h"

namespace halvane::input {
namespace {

// Negative because 0 is a real key code, that of `kVK_ANSI_A`.
constexpr int kNoKey = -1;
constexpr OSType kSignature = 0x484C564E;  // "HLVN", marks the hot keys of this application

// clang-format off
constexpr auto kLetters = std::to_array<int>({
    kVK_ANSI_A, kVK_ANSI_B, kVK_ANSI_C, kVK_ANSI_D, kVK_ANSI_E, kVK_ANSI_F, kVK_ANSI_G,
    kVK_ANSI_H, kVK_ANSI_I, kVK_ANSI_J, kVK_ANSI_K, kVK_ANSI_L, kVK_ANSI_M, kVK_ANSI_N,
    kVK_ANSI_O, kVK_ANSI_P, kVK_ANSI_Q, kVK_ANSI_R, kVK_ANSI_S, kVK_ANSI_T, kVK_ANSI_U,
    kVK_ANSI_V, kVK_ANSI_W, kVK_ANSI_X, kVK_ANSI_Y, kVK_ANSI_Z,
});
constexpr auto kDigits = std::to_array<int>({
    kVK_ANSI_0, kVK_ANSI_1, kVK_ANSI_2, kVK_ANSI_3, kVK_ANSI_4,
    kVK_ANSI_5, kVK_ANSI_6, kVK_ANSI_7, kVK_ANSI_8, kVK_ANSI_9,
});
// F21 to F24 have no key code here; the placeholders keep the table as long as the enum range.
constexpr auto kFunctionKeys = std::to_array<int>({
    kVK_F1, kVK_F2, kVK_F3, kVK_F4, kVK_F5, kVK_F6, kVK_F7, kVK_F8, kVK_F9, kVK_F10,
    kVK_F11, kVK_F12, kVK_F13, kVK_F14, kVK_F15, kVK_F16, kVK_F17, kVK_F18, kVK_F19, kVK_F20,
    kNoKey, kNoKey, kNoKey, kNoKey,
});
// Must follow the order of `Key` from `Space` on. Backspace is `kVK_Delete`, Delete is
// `kVK_ForwardDelete` and Insert takes the Help key; the last three, PrintScreen, ScrollLock and
// Pause, have no code.
constexpr auto kNamedKeys = std::to_array<int>({
    kVK_Space, kVK_Tab, kVK_Return, kVK_Escape, kVK_Delete, kVK_Help, kVK_ForwardDelete,
    kVK_Home, kVK_End, kVK_PageUp, kVK_PageDown, kVK_UpArrow, kVK_DownArrow, kVK_LeftArrow,
    kVK_RightArrow, kVK_ANSI_Minus, kVK_ANSI_Equal, kVK_ANSI_Comma, kVK_ANSI_Period,
    kVK_ANSI_Slash, kVK_ANSI_Backslash, kVK_ANSI_Semicolon, kVK_ANSI_Quote,
    kVK_ANSI_LeftBracket, kVK_ANSI_RightBracket, kVK_ANSI_Grave, kNoKey, kNoKey, kNoKey,
});
// clang-format on
static_assert(kLetters.size() == keysFrom(Key::A, Key::Z));
// These compare lengths only, so a new key without an entry stops the build, but the order within
// a table has to be kept by hand.
static_assert(kDigits.size() == keysFrom(Key::Digit0, Key::Digit9));
static_assert(kFunctionKeys.size() == keysFrom(Key::F1, Key::F24));
static_assert(kNamedKeys.size() == keysFrom(Key::Space, kLastKey));

// The tests run in enum order, so each one needs only the upper end of its range. `Digit3` is 29
// in the enum, past `Z` at 25, and 29 - 26 gives index 3, `kVK_ANSI_3`.
int keyCodeOf(Key key) {
    const int k = static_cast<int>(key);
    if (key <= Key::Z) return kLetters[k];
    if (key <= Key::Digit9) return kDigits[k - static_cast<int>(Key::Digit0)];
    if (key <= Key::F24) return kFunctionKeys[k - static_cast<int>(Key::F1)];
    return kNamedKeys[k - static_cast<int>(Key::Space)];
}

// Control stays the Control key and is not mapped to Command, which is `kSuper`. Ctrl+Shift, 1 + 2
// = 3, gives `controlKey | shiftKey`.
UInt32 carbonModifiers(std::uint8_t modifiers) {
    UInt32 mask = 0;
    if (modifiers & kControl) mask |= controlKey;
    if (modifiers & kShift) mask |= shiftKey;
    if (modifiers & kAlt) mask |= optionKey;
    if (modifiers & kSuper) mask |= cmdKey;
    return mask;
}

// System hot keys; Carbon delivers their pressed and released events on the main run loop.
class MacShortcutService : public ShortcutService {
public:
    MacShortcutService() {
        const EventTypeSpec types[] = {{kEventClassKeyboard, kEventHotKeyPressed},
                                       {kEventClassKeyboard, kEventHotKeyReleased}};
        // Carbon hands `this` back as `data` in `onHotKey`, so the handler must be removed before
        // the object goes away.
        InstallApplicationEventHandler(&MacShortcutService::onHotKey, 2, types, this, &handler_);
    }
    ~MacShortcutService() override {
        (void)unregisterAll();
        RemoveEventHandler(handler_);
    }

    Failure unregisterAll() override {
        OSStatus failed = noErr;
        // A failed release doesn't stop the loop; the remaining hot keys are still released and
        // the last error is reported. The map is emptied either way, so no callback is kept.
        for (const auto& entry : hotKeys_) {
            const OSStatus status = UnregisterEventHotKey(entry.second.ref);
            if (status != noErr) failed = status;
        }
        hotKeys_.clear();
        if (failed != noErr) {
            return "Could not release a shortcut (error " + std::to_string(failed) + ")";
        }
        return std::nullopt;
    }

    ParsedShortcut parse(std::string_view text) const override { return parseShortcut(text); }

    Failure registerShortcut(const Combination& combination, Callback callback) override {
        // The map is keyed by id, so finding an equal combination takes a scan.
        for (const auto& entry : hotKeys_) {
            if (entry.second.combination == combination) {
                return "the same shortcut is registered already";
            }
        }
        const int code = keyCodeOf(combination.key);
        if (code == kNoKey) {
            return "this keyboard has no " + std::string(keyName(combination.key)) + " key";
        }
        // Ids are not reused after `unregisterAll`, so a late event for an old hot key can't reach
        // a new callback. A refused registration uses one up as well.
        const EventHotKeyID id{kSignature, nextId_++};
        EventHotKeyRef ref = nullptr;
        const OSStatus status =
            RegisterEventHotKey(static_cast<UInt32>(code), carbonModifiers(combination.modifiers),
                                id, GetApplicationEventTarget(), 0, &ref);
        if (status == eventHotKeyExistsErr) return "another application holds this shortcut";
        if (status != noErr) return "the system refused it (error " + std::to_string(status) + ")";
        // Stored only after the system accepted it, so `unregisterAll` has a valid reference for
        // each entry.
        hotKeys_[id.id] = HotKey{combination, ref, std::move(callback)};
        return std::nullopt;
    }

private:
    struct HotKey {
        Combination combination;
        EventHotKeyRef ref;
        Callback callback;
    };

    // Static because Carbon takes a plain function pointer.
    static OSStatus onHotKey(EventHandlerCallRef, EventRef event, void* data) {
        auto* self = static_cast<MacShortcutService*>(data);
        // Starts at zero, an id `nextId_` doesn't hand out at its start of 1, so an unread
        // parameter finds no entry.
        EventHotKeyID id{};
        GetEventParameter(event, kEventParamDirectObject, typeEventHotKeyID, nullptr, sizeof(id),
                          nullptr, &id);
        const auto found = self->hotKeys_.find(id.id);
        // An unknown id is reported as not handled, which lets Carbon offer the event to other
        // handlers.
        if (found == self->hotKeys_.end()) return eventNotHandledErr;
        found->second.callback(GetEventKind(event) == kEventHotKeyPressed ? KeyState::Pressed
                                                                           : KeyState::Released);
        return noErr;
    }

    EventHandlerRef handler_ = nullptr;
    std::map<UInt32, HotKey> hotKeys_;
    UInt32 nextId_ = 1;
};

}  // namespace

std::unique_ptr<ShortcutService> makeShortcutService() {
    return std::make_unique<MacShortcutService>();
}

}  // namespace halvane::input
