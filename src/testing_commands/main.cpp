#include "app/run.hpp"
#include "testing_commands/testing_commands.hpp"

int main(int argc, char** argv) {
    brivet::RunOptions options;
    options.extra_modules = brivet::register_testing_commands;
    brivet::run(argc, argv, options);
}
