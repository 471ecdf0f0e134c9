/*
 * Answers --help and --version for a program from its ProgramDescription and reports unknown
 * options and bad command lines. Output goes straight to stdout or stderr, and the exit code is
 * given for main to return.
 */
#include "common/program_options.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace vp {

namespace {

void Print(std::FILE* out, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), out);
}

// The text is the usage, a line offering --help and --version, then the details after a blank
// line, always ending with a newline.
std::string Help(const ProgramDescription& program) {
    std::string text = "usage: ";
    text += program.usage;
    text += "\n       ";
    text += program.name;
    text += " --help | --version\n";
    if (!program.details.empty()) {
        text += '\n';
        text += program.details;
        if (program.details.back() != '\n') text += '\n';
    }
    return text;
}

} // namespace

std::string_view SuiteVersion() {
    return VP_SUITE_VERSION;
}

std::optional<int> AnswerProgramOptions(int argc, char** argv, const ProgramDescription& program) {
    // With no first argument the program just starts.
    if (argc < 2 || argv[1] == nullptr) return std::nullopt;
    const std::string_view option = argv[1];
    // Arguments that do not start with "--", and a lone "--", belong to the program itself.
    if (!option.starts_with("--") || option == "--") return std::nullopt;
    if (option == "--help") {
        Print(stdout, Help(program));
        return 0;
    }
    if (option == "--version") {
        const std::string line = std::string(program.name) + ' ' +
                                 std::string(program.version.empty() ? SuiteVersion() : program.version) +
                                 '\n';
        Print(stdout, line);
        return 0;
    }
    const auto& own = program.ownOptions;
    // Only the name before any '=' is compared, so "--db=x" matches an own option "--db".
    if (std::find(own.begin(), own.end(), option.substr(0, option.find('='))) != own.end())
        return std::nullopt;
    const std::string name(program.name);
    Print(stderr, name + ": unknown option '" + std::string(option) + "'\nTry '" + name +
                      " --help' for the usage.\n");
    // 2 is the suite's usage exit code, the same one UsageError gives.
    return 2;
}

int UsageError(std::string_view program, std::string_view problem, std::string_view usage) {
    std::string text(program);
    text += ": ";
    text += problem;
    text += "\nusage: ";
    text += usage;
    text += '\n';
    Print(stderr, text);
    return 2;
}

} // namespace vp
