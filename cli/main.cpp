#include <string>
#include <vector>

#include "cli.h"
#include "io.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    SystemStreams streams;
    return RunCli(args, streams.Environment());
}
