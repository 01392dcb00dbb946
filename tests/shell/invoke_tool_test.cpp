// Runs the velto-invoke tool as a user would.
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace {

// The exit code is -1 when popen fails or the tool ends without a normal exit; output holds only
// the stream chosen by run_tool.
struct ToolRun {
    int exit_code;
    std::string output;
};

// Wraps text in single quotes for the shell and turns each ' into '\'' (close, escaped quote,
// reopen), so it's becomes 'it'\''s' and stays one word.
std::string quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// `streams` picks what is captured: "2>/dev/null" for standard output, "2>&1 >/dev/null" for standard error.
ToolRun run_tool(const std::string& args, const std::string& streams) {
    const char* build = std::getenv("VELTO_BUILD_DIR");
    // ctest names the build folder; run by hand, the tool lies beside this test program.
    const std::filesystem::path folder =
        build ? std::filesystem::path(build) : std::filesystem::read_symlink("/proc/self/exe").parent_path();
    const std::filesystem::path tool = folder / "velto-invoke";
    // HOME points at a folder that cannot exist and XDG_DATA_HOME is emptied, keeping the tester's
    // own files out of the runs; args goes in unquoted so each case brings its own shell quoting,
    // and streams comes last because redirections apply left to right.
    const std::string command = "HOME=/proc/nonexistent-velto-home XDG_DATA_HOME= " + quote(tool.string()) + " " + args + " " + streams;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {-1, ""};
    std::string output;
    std::array<char, 512> buf{};
    while (std::size_t n = fread(buf.data(), 1, buf.size(), pipe)) output.append(buf.data(), n);
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST(InvokeTool, RejectionsGoToStandardErrorWithExitCodeOne) {
    const std::pair<std::string, std::string> cases[] = {
        {"restart_app", "restart_app is not available outside the window\n"},
        {"localize_codex_zh_cn", "Could not create Codex localizer script dir: No such file or directory\n"},
        {"detect_agent '{}'",
         "invalid args `agentId` for command `detect_agent`: command detect_agent missing required key agentId\n"},
        {"DETECT_CODEX", "Command DETECT_CODEX not found\n"},
    };
    for (const auto& [args, text] : cases) {
        // "2>&1 >/dev/null" sends standard error into the pipe first and only then drops standard
        // output, so only the rejection text is captured.
        const ToolRun err = run_tool(args, "2>&1 >/dev/null");
        EXPECT_EQ(err.exit_code, 1) << args;
        EXPECT_EQ(err.output, text) << args;
        // A second run of the same case checks that nothing at all reaches standard output.
        EXPECT_EQ(run_tool(args, "2>/dev/null").output, "") << args;
    }
}

TEST(InvokeTool, UnreadableArgumentsAreAUsageError) {
    // An unparsable argument text and an empty command line both exit with 2, apart from the
    // rejections above, which exit with 1.
    EXPECT_EQ(run_tool("detect_agent '{'", "2>/dev/null").exit_code, 2);
    EXPECT_EQ(run_tool("", "2>/dev/null").exit_code, 2);
}

}  // namespace
