#include "commands.h"
#include "run.h"

int main(int argc, char** argv) {
    return halvane::app::run(argc, argv, {.commands = halvane::app::registerCommands, .setUp = {}});
}
