// The options every program answers before it starts.
#include "common/program_options.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vp {
namespace {

// Declares its own option --timeout, so that option must start the program instead of being
// reported as unknown.
const ProgramDescription kProgram{.name = "demo",
                                  .usage = "demo run FILE\n       demo list",
                                  .details = "Runs or lists.",
                                  .ownOptions = {"--timeout"}};

// code is empty when the program should go on and start; out and err are what was printed.
struct Answer {
    std::optional<int> code;
    std::string out, err;
};

// Puts the program name first and ends argv with a null pointer as main gets it; the pointers
// point into args, which lives until Ask returns.
Answer Ask(std::vector<std::string> args, const ProgramDescription& program = kProgram) {
    args.insert(args.begin(), "demo");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Answer answer;
    answer.code = AnswerProgramOptions(int(args.size()), argv.data(), program);
    answer.out = testing::internal::GetCapturedStdout();
    answer.err = testing::internal::GetCapturedStderr();
    return answer;
}

// Help prints the usage lines, adds a line for --help and --version aligned under them, a blank
// line and the details, and ends with 0.
TEST(ProgramOptions, HelpPrintsTheUsageAndEnds) {
    const Answer a = Ask({"--help"});
    EXPECT_EQ(a.code, 0);
    EXPECT_EQ(a.out,
              "usage: demo run FILE\n       demo list\n       demo --help | --version\n\nRuns or lists.\n");
    EXPECT_EQ(a.err, "");
}

// Without a version of its own the program prints the suite version; one set in the description
// replaces it, and arguments after --version are ignored.
TEST(ProgramOptions, VersionIsTheSuiteVersionUnlessGiven) {
    EXPECT_EQ(Ask({"--version"}).out, "demo " + std::string(SuiteVersion()) + "\n");
    EXPECT_EQ(SuiteVersion(), VP_TEST_PROJECT_VERSION);
    ProgramDescription own = kProgram;
    own.version = "9.8.7.6";
    const Answer a = Ask({"--version", "ignored"}, own);
    EXPECT_EQ(a.code, 0);
    EXPECT_EQ(a.out, "demo 9.8.7.6\n");
}

// A misspelt option is named on stderr with a hint to --help, and the answer is exit code 2.
TEST(ProgramOptions, UnknownOptionIsNamedWithExitCode2) {
    const Answer a = Ask({"--hlep"});
    EXPECT_EQ(a.code, 2);
    EXPECT_EQ(a.out, "");
    EXPECT_EQ(a.err, "demo: unknown option '--hlep'\nTry 'demo --help' for the usage.\n");
}

// Prints the program name with the problem, then the usage line, and returns 2 for the caller to
// exit with.
TEST(ProgramOptions, UsageErrorNamesTheProblemWithExitCode2) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(UsageError("demo", "--from '2026-11-01' is not a date YYYYMMDD", "demo --from YYYYMMDD"), 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "demo: --from '2026-11-01' is not a date YYYYMMDD\nusage: demo --from YYYYMMDD\n");
}

// Help and version are only answered as the first argument; later ones, -h, a bare --, an empty
// argument and the program's own options start it with nothing printed.
TEST(ProgramOptions, EverythingElseStartsTheProgram) {
    const std::vector<std::vector<std::string>> lines = {{},
                                                         {"/S"},
                                                         {"/s", "--help"},
                                                         {"x", "y", "4738"},
                                                         {"603817"},
                                                         {"run", "--version"},
                                                         {"--timeout", "5", "read"},
                                                         {"--timeout=5", "read"},
                                                         {"--"},
                                                         {"-h"},
                                                         {""}};
    for (const auto& line : lines) {
        const Answer a = Ask(line);
        EXPECT_FALSE(a.code.has_value()) << (line.empty() ? "" : line[0]);
        EXPECT_EQ(a.out + a.err, "");
    }
}

} // namespace
} // namespace vp
