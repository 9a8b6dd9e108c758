#include "halvane/commands/command_table.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace halvane::commands {
namespace {

const char* typeName(ArgType type) {
    switch (type) {
        case ArgType::String:
            return "a string";
        case ArgType::Boolean:
            return "a boolean";
        case ArgType::Number:
            return "a number";
        case ArgType::Array:
            return "an array";
        case ArgType::StringArray:
            return "an array of strings";
        case ArgType::Object:
            return "an object";
    }
    return "a JSON value";
}

const char* jsonTypeName(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null:
            return "null";
        case nlohmann::json::value_t::boolean:
            return "a boolean";
        case nlohmann::json::value_t::string:
            return "a string";
        case nlohmann::json::value_t::array:
            return "an array";
        case nlohmann::json::value_t::object:
            return "an object";
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
        case nlohmann::json::value_t::number_float:
            return "a number";
        case nlohmann::json::value_t::binary:
        case nlohmann::json::value_t::discarded:
            break;
    }
    return "an unknown value";
}

bool hasType(const nlohmann::json& value, ArgType type) {
    switch (type) {
        case ArgType::String:
            return value.is_string();
        case ArgType::Boolean:
            return value.is_boolean();
        case ArgType::Number:
            return value.is_number();
        case ArgType::Array:
            return value.is_array();
        case ArgType::StringArray:
            return value.is_array() &&
                   std::all_of(value.begin(), value.end(),
                               [](const nlohmann::json& item) { return item.is_string(); });
        case ArgType::Object:
            return value.is_object();
    }
    return false;
}

std::string invalidArgs(std::string_view command, std::string_view arg, std::string_view why) {
    std::string text = "invalid args ";
    if (!arg.empty()) {
        text.append("`").append(arg).append("` ");
    }
    return text.append("for command `").append(command).append("`: ").append(why);
}

std::optional<std::string> checkArgs(std::string_view command, const std::vector<Arg>& expected,
                                     const nlohmann::json& args) {
    if (!args.is_object()) {
        return invalidArgs(command, "",
                           std::string("expected an object of named arguments, got ") +
                               jsonTypeName(args));
    }
    for (const Arg& arg : expected) {
        const auto found = args.find(arg.name);
        if (found == args.end()) {
            return invalidArgs(command, arg.name, "missing required key `" + arg.name + "`");
        }
        if (!hasType(*found, arg.type)) {
            return invalidArgs(command, arg.name,
                               std::string("expected ") + typeName(arg.type) + ", got " +
                                   jsonTypeName(*found));
        }
    }
    return std::nullopt;
}

}  // namespace

Answer::Answer(bool ok, nlohmann::json value, std::string error)
    : ok_(ok), value_(std::move(value)), error_(std::move(error)) {}

Answer Answer::value(nlohmann::json value) { return Answer(true, std::move(value), {}); }

Answer Answer::failure(std::string text) { return Answer(false, nullptr, std::move(text)); }

void CommandTable::add(std::string name, std::vector<Arg> args, Body body) {
    for (auto arg = args.begin(); arg != args.end(); ++arg) {
        const auto same = [&](const Arg& other) { return other.name == arg->name; };
        if (std::any_of(args.begin(), arg, same)) {
            throw std::logic_error("command `" + name + "` declares argument `" + arg->name +
                                   "` twice");
        }
    }
    if (commands_.contains(name)) {
        throw std::logic_error("command `" + name + "` is registered twice");
    }
    commands_.emplace(std::move(name), Command{std::move(args), std::move(body)});
}

Answer CommandTable::dispatch(std::string_view name, const nlohmann::json& args) const {
    const auto command = commands_.find(name);
    if (command == commands_.end()) {
        return Answer::failure("command `" + std::string(name) + "` not found");
    }
    if (auto invalid = checkArgs(name, command->second.args, args)) {
        return Answer::failure(std::move(*invalid));
    }
    return command->second.body(args);
}

}  // namespace halvane::commands
