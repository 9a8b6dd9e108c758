#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace halvane::commands {

// Sends named events with a JSON payload to every listener of the page. Safe to call from any
// thread; an event that finds no listener is lost, and a failed delivery is never reported.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void emit(std::string_view event, nlohmann::json payload) = 0;
};

}  // namespace halvane::commands
