// kelvora-publish: the maker signs a repository of tools (its commands are in app/publish/).
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "app/publish/publisher.h"
#include "platform/system.h"

int main(int argc, char** argv) {
    try {
        platform::prepare_standard_streams();
        std::vector<std::string> arguments = platform::program_arguments(argc, argv);
        if (!arguments.empty()) {
            arguments.erase(arguments.begin());
        }
        return publish::run(arguments);
    } catch (const std::exception& error) {
        std::cerr << "kelvora-publish: " << error.what() << '\n';
        return 1;
    }
}
