#pragma once
// Realistic config.toml files, line by line, each line marked with what install and restore do with
// it: shared by the text tests, the file tests of the Codex writer and the WSL scripts' tests.
#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace velto::codex::fixtures {

// What install and restore do with a line of the user's file.
enum class Role {
    kUser,         // stays through install and restore
    kDisplaced,    // a top-level setting that the block displaces: kept inside it, back after a restore
    kOurs,         // left by an earlier install (old block, provider table): gone after either
    kRestoreOnly,  // top-level base_url: an install leaves it, a restore of a routed file takes it out
};

struct Line {
    std::string text;
    Role role = Role::kUser;
};

constexpr Role D = Role::kDisplaced;
constexpr Role O = Role::kOurs;
constexpr Role R = Role::kRestoreOnly;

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

// The lines whose role is one of `roles`, in order.
inline std::vector<Line> with_roles(const std::vector<Line>& lines, std::initializer_list<Role> roles) {
    std::vector<Line> out;
    for (const Line& l : lines)
        if (std::find(roles.begin(), roles.end(), l.role) != roles.end()) out.push_back(l);
    return out;
}

inline std::vector<std::string> texts(const std::vector<Line>& lines) {
    std::vector<std::string> out;
    for (const Line& l : lines)
        if (!l.text.empty()) out.push_back(l.text);
    return out;
}

// The non-empty lines that an install leaves where they are, in order.
inline std::vector<std::string> kept_lines(const std::vector<Line>& lines) {
    return texts(with_roles(lines, {Role::kUser, Role::kRestoreOnly}));
}

// The non-empty lines that install then restore gives back.
inline std::vector<std::string> owned_lines(const std::vector<Line>& lines) {
    return texts(with_roles(lines, {Role::kUser, Role::kDisplaced}));
}

inline const std::vector<Line> kRealistic = {
    {"# Codex configuration"},
    {"model = \"o3\"", D},
    {"model_reasoning_effort = \"high\""},
    {"approval_policy = \"on-request\""},
    {"sandbox_mode = \"workspace-write\""},
    {"  model_provider = \"azure\"", D},
    {"forced_login_method = \"chatgpt\"", D},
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
    {"# >>> veltorouter-codex", O},
    {"model = \"old\"", O},
    {"model_provider = \"rivuzezeded\"", O},
    {"", O},
    {"[model_providers.rivuzezeded]", O},
    {"name = \"RivuzEzeded\"", O},
    {"base_url = \"https://old.example/v1\"", O},
    {"experimental_bearer_token = \"sk-old\"", O},
    {"# <<< veltorouter-codex", O},
    {""},
    {"[mcp_servers.git]"},
    {"command = \"git-mcp\""},
    {"env = { GIT_DIR = \"C:\\\\repo\\\\.git\" }"},
    {"[model_providers.rivuzezeded.http_headers]", O},
    {"X-Extra = \"1\"", O},
    {"[profiles.work]"},
    {"model = \"gpt-5\""},
};


// Every TOML spelling of the keys, values on several lines, dotted keys inside the provider table.
inline const std::vector<Line> kSpellings = {
    {"# every spelling"},
    {"\"model\"=\"o3\"", D},
    {"model_provider  =  'azure' # theirs", D},
    {"\"forced_login_method\" = \"\"\"chatgpt\"\"\"", D},
    {"matrix = ["},
    {"  [1, 2],"},
    {"  [3, 4],  # [not a table]"},
    {"]"},
    {"experimental_bearer_token = '''", D},
    {"sk-theirs", D},
    {"", D},
    {"[not a table]", D},
    {"'''", D},
    {"prompt = \"\"\""},
    {"[model_providers.rivuzezeded]"},
    {"model = \"inside a string\""},
    {"# >>> veltorouter-codex"},
    {"\"\"\""},
    {"model_providers.rivuzezeded.base_url = \"https://old.example/v1\"", O},
    {"model_providers . rivuzezeded . name = \"Old\"", O},
    {"base_url = \"https://top.example\"", R},
    {""},
    {"[ profiles . \"fast\" ]"},
    {"\"mod\\u0065l\" = \"o4-mini\""},
    {"[model_providers.azure]"},
    {"name = \"Azure\""},
};

}  // namespace velto::codex::fixtures
