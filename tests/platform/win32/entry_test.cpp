// The process entry: what WinMain is given, and its result as the exit status.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

struct ProbeRun {
    std::string output;
    int status = -1;
};

ProbeRun run_probe(const std::string& arguments) {
    ProbeRun run;
    // The probe's path quoted for the shell: a checkout may lie under a folder with a space in its name.
    std::string command = "'";
    command += WIN32_ENTRY_PROBE;
    command += "' " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) run.output += buffer;
    const int raw = pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return run;
}

TEST(Entry, HandsWinMainTheInstanceTheShowCommandAndTheCommandLine) {
    struct Case {
        std::string arguments;  // as the shell is given them
        std::string command_line;
        int status;
    };
    const Case cases[] = {
        {"", "", 0},
        {"one", "one", 0},
        {"exit=3 two  three", "exit=3 two three", 3},
        {"exit=1", "exit=1", 1},
        // Arguments a Windows command line must quote, and backslashes it must double to keep them whole.
        {"'with space' x", "\"with space\" x", 0},
        {"'' end", "\"\" end", 0},
        {"'say \"hi\"' 'back\\slash'", "\"say \\\"hi\\\"\" back\\slash", 0},
        {"'dir with space\\' 'q\\\"'", "\"dir with space\\\\\" \"q\\\\\\\"\"", 0},
    };
    for (const auto& c : cases) {
        const ProbeRun run = run_probe(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments;
        EXPECT_NE(run.output.find("instance-is-module 1\n"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("previous-is-null 1\n"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("show 10\n"), std::string::npos) << "SW_SHOWDEFAULT\n" << run.output;
        EXPECT_NE(run.output.find("command-line [" + c.command_line + "]\n"), std::string::npos)
            << c.arguments << "\n" << run.output;
    }
}

}  // namespace
