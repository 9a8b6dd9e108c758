// Reads {"key": ..., "secret": ...} on standard input and prints the seat passes of one
// `invites` call as a JSON array, or the failure text on standard error with status 1.
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "halvane/signer/credentials.h"
#include "halvane/signer/errors.h"
#include "halvane/signer/invites.h"

int main() {
    std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    nlohmann::json args = nlohmann::json::parse(input);
    halvane::signer::wipe(input);
    auto& secret = args.at("secret").get_ref<std::string&>();
    try {
        const auto passes = halvane::signer::invites(args.at("key").get<std::string>(), secret);
        halvane::signer::wipe(secret);
        std::cout << nlohmann::json(passes).dump() << '\n';
        return 0;
    } catch (const halvane::signer::InviteError& e) {
        halvane::signer::wipe(secret);
        std::cerr << e.what() << '\n';
        return 1;
    }
}
