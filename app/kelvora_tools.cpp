// kelvora-tools: the command-line front end. It runs the program's own code with the same
// environment, for scripted use, administrators, the tests and the benchmarks. Its commands are
// in app/cli/.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "app/cli/commands.h"
#include "platform/system.h"

int main(int argc, char** argv) {
    try {
        platform::prepare_standard_streams();
        std::vector<std::string> arguments = platform::program_arguments(argc, argv);
        if (!arguments.empty()) {
            arguments.erase(arguments.begin());
        }
        return cli::run(arguments);
    } catch (const std::exception& error) {
        std::cerr << "kelvora-tools: " << error.what() << '\n';
        return 1;
    } catch (...) {
        std::cerr << "kelvora-tools: an unknown failure\n";
        return 1;
    }
}
