#pragma once
// The options every program of the suite answers without starting: --help and --version. Only
// the first command-line argument is looked at, and only when it starts with "--", so that the
// programs' own arguments (launch codes, sub-commands and their options) are read as before.

#include <optional>
#include <string_view>
#include <vector>

namespace vp {

// What --help and --version print about one program.
struct ProgramDescription {
    std::string_view name;    // the program's file name, e.g. "Upd_Kdw"
    std::string_view usage;   // usage lines, each starting with the program's name
    std::string_view details; // what the program does and what it reads; may be empty
    // Options starting with "--" that the program reads itself and that may come first.
    std::vector<std::string_view> ownOptions = {};
    // The version printed; empty: the suite's version.
    std::string_view version = {};
};

// The suite's version, the one its package carries.
std::string_view SuiteVersion();

// Answers the first argument when it starts with "--" (a lone "--" excepted): "--help" prints
// the usage and details to standard output and gives 0; "--version" prints "<name> <version>"
// and gives 0; an option of ownOptions gives nothing; any other prints a message naming it to
// standard error and gives 2. Gives nothing, printing nothing, for every other command line: the
// program then starts. Call it first in main, before the application object is made (so that
// it needs no display).
std::optional<int> AnswerProgramOptions(int argc, char** argv, const ProgramDescription& program);

// A command line the program cannot run: prints "<program>: <problem>" and the usage lines to
// standard error and gives 2, the usage exit code of every program of the suite.
int UsageError(std::string_view program, std::string_view problem, std::string_view usage);

} // namespace vp
