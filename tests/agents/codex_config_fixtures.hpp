#pragma once
// Realistic config.toml files, line by line, with the lines an install or restore may take out marked:
// shared by the text tests and the file tests of the Codex writer.
#include <string>
#include <string_view>
#include <vector>

namespace velto::codex::fixtures {

struct Line {
    std::string text;
    bool ours = false;  // a line that install or restore may take out
};

inline std::string compose(const std::vector<Line>& lines, std::string_view eol, bool final_eol, bool bom) {
    std::string out = bom ? "\xEF\xBB\xBF" : "";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        out += lines[i].text;
        if (i + 1 < lines.size() || final_eol) out += eol;
    }
    return out;
}

// A document as it stands in a file with line-feed endings and a final line feed.
inline std::string compose(const std::vector<Line>& lines) { return compose(lines, "\n", true, false); }

// The non-empty lines that no install or restore may take out, in order.
inline std::vector<std::string> kept_lines(const std::vector<Line>& lines) {
    std::vector<std::string> out;
    for (const Line& l : lines)
        if (!l.ours && !l.text.empty()) out.push_back(l.text);
    return out;
}

inline const std::vector<Line> kRealistic = {
    {"# Codex configuration"},
    {"model = \"o3\"", true},
    {"model_reasoning_effort = \"high\""},
    {"approval_policy = \"on-request\""},
    {"sandbox_mode = \"workspace-write\""},
    {"  model_provider = \"azure\"", true},
    {"forced_login_method = \"chatgpt\"", true},
    {""},
    {"notify = [\"notify-send\", \"Codex\"]"},
    {""},
    {"[model_providers.azure]"},
    {"name = \"Azure\""},
    {"base_url = \"https://example.openai.azure.com/openai\""},
    {"env_key = \"AZURE_OPENAI_API_KEY\""},
    {"query_params = { api-version = \"2025-04-01-preview\" }"},
    {""},
    {"[mcp_servers.docs]"},
    {"command = \"npx\""},
    {"args = [\"-y\", \"docs-mcp@latest\"]"},
    {"env = { \"API_TOKEN\" = \"abc\", LOG = \"debug\" }"},
    {""},
    {"[mcp_servers.files]"},
    {"command = 'C:\\Tools\\files-mcp.exe'"},
    {"startup_timeout_ms = 20_000"},
    {""},
    {"[projects.'C:\\Users\\dev\\src\\app']"},
    {"trust_level = \"trusted\""},
    {""},
    {"[profiles.fast]"},
    {"model = \"gpt-5-mini\""},
    {"model_provider = \"azure\""},
    {"approval_policy = \"never\""},
    {""},
    {"# a profile for long tasks"},
    {"[profiles.deep]"},
    {"model = \"o3\""},
    {"model_reasoning_effort = \"high\""},
    {""},
    {"[tui]"},
    {"notifications = true"},
};

// The same user settings after an earlier install (block in place) and a hand-made provider table.
inline const std::vector<Line> kInstalledBefore = {
    {"approval_policy = \"never\""},
    {"# >>> veltorouter-codex", true},
    {"model = \"old\"", true},
    {"model_provider = \"rivuzezeded\"", true},
    {"", true},
    {"[model_providers.rivuzezeded]", true},
    {"name = \"RivuzEzeded\"", true},
    {"base_url = \"https://old.example/v1\"", true},
    {"experimental_bearer_token = \"sk-old\"", true},
    {"# <<< veltorouter-codex", true},
    {""},
    {"[mcp_servers.git]"},
    {"command = \"git-mcp\""},
    {"env = { GIT_DIR = \"C:\\\\repo\\\\.git\" }"},
    {"[model_providers.rivuzezeded.http_headers]", true},
    {"X-Extra = \"1\"", true},
    {"[profiles.work]"},
    {"model = \"gpt-5\""},
};

}  // namespace velto::codex::fixtures
