#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace halvane::commands {

// The JSON type an argument must have for its command body to run.
enum class ArgType { String, Boolean, Number, Array, StringArray, Object };

struct Arg {
    std::string name;
    ArgType type;
};

// What a command call gives back to the page: a JSON value, or an error text that the page
// receives unchanged as the failure of its call.
class Answer {
public:
    static Answer value(nlohmann::json value);
    static Answer failure(std::string text);

    bool ok() const { return ok_; }
    // The JSON value of a successful call; null for a failure.
    const nlohmann::json& json() const { return value_; }
    // The error text of a failed call; empty for a success.
    const std::string& error() const { return error_; }

private:
    Answer(bool ok, nlohmann::json value, std::string error);

    bool ok_;
    nlohmann::json value_;
    std::string error_;
};

// A command body. It sees the call's arguments only after every declared argument has been
// found with its declared type; arguments it did not declare may be present too.
using Body = std::function<Answer(const nlohmann::json& args)>;

// The commands the page may call, found by their exact byte-for-byte name.
class CommandTable {
public:
    // Throws std::logic_error for a name already taken or an argument declared twice.
    void add(std::string name, std::vector<Arg> args, Body body);

    // Runs the named command on the calling thread. An unknown name, arguments that are not a
    // JSON object, or a missing or mistyped argument fail without running any body.
    Answer dispatch(std::string_view name, const nlohmann::json& args) const;

private:
    struct Command {
        std::vector<Arg> args;
        Body body;
    };

    std::map<std::string, Command, std::less<>> commands_;
};

}  // namespace halvane::commands
