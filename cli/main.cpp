#include <iostream>
#include <string>
#include <vector>

#include "Console.h"
#include "RunCli.h"

int main(int argc, char** argv) {
    using namespace quillmar::cli;
    PrepareConsole();
    std::vector<std::string> arguments = CommandLineArguments(argc, argv);
    if (!arguments.empty()) {
        arguments.erase(arguments.begin());
    }
    const CliHost host{.out = std::cout,
                       .err = std::cerr,
                       .outIsTerminal = StdoutIsTerminal(),
                       .errIsTerminal = StderrIsTerminal(),
                       .errTakesEscapes = StderrTakesEscapes,
                       .errColumns = StderrColumns,
                       .readsKeys = true};
    return RunCli(arguments, host);
}
