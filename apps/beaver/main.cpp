// beaver: the game program, in a window or headless.

#include <iostream>

#include "apps/beaver/beaver_app.h"
#include "apps/beaver/beaver_options.h"

int main(int argc, char** argv) {
    const beaver::ParsedCommandLine parsed = beaver::parseCommandLine(argc, argv, BEAVER_ASSETS);
    if (!parsed.options) {
        std::cout << parsed.output;
        std::cerr << parsed.error;
        return parsed.exitStatus;
    }
    return beaver::runBeaver(*parsed.options, std::cout, std::cerr);
}
