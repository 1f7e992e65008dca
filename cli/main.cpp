#include <iostream>
#include <string>
#include <vector>

#include "cli.h"
#include "qelvo_engine.h"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> args(argv + 1, argv + argc);
    return RunCli(args, std::cin, std::cout, std::cerr, CurrentTickCount);
}
