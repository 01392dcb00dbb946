#include "agents/codex_config_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <toml++/toml.h>

namespace velto::codex {
namespace {

const std::string kBase = "https://api.example.test/v1";
const std::string kModel = "gpt-5.5";
const std::string kKey = "sk-test-123";

// The block for the three values above, spelled out once.
const std::string B =
    "# >>> veltorouter-codex\n"
    "model = \"gpt-5.5\"\n"
    "model_provider = \"rivuzezeded\"\n"
    "\n"
    "[model_providers.rivuzezeded]\n"
    "name = \"RivuzEzeded\"\n"
    "base_url = \"https://api.example.test/v1\"\n"
    "wire_api = \"responses\"\n"
    "requires_openai_auth = true\n"
    "supports_websockets = false\n"
    "experimental_bearer_token = \"sk-test-123\"\n"
    "# <<< veltorouter-codex";

const std::string S = "# >>> veltorouter-codex";
const std::string E = "# <<< veltorouter-codex";

std::string install(std::string_view current) { return build_codex_config_text(current, kBase, kModel, kKey); }

bool parses(const std::string& text) {
    try {
        (void)toml::parse(text);
        return true;
    } catch (const toml::parse_error&) {
        return false;
    }
}

TEST(CodexConfigText, BlockIsTheTwelveLines) {
    EXPECT_EQ(routing_block(kBase, kModel, kKey), B);
    EXPECT_EQ(S.size(), 23u);
    EXPECT_EQ(E.size(), 23u);
}

struct TextCase {
    const char* name;
    std::string current;
    std::string installed;
    std::string restored;  // restore applied to `current`
};

// Worked examples and edge cases; install and restore byte for byte.
TEST(CodexConfigText, InstallAndRestoreTable) {
    const std::vector<TextCase> cases = {
        {"empty", "", B + "\n", ""},
        {"block only", B + "\n", B + "\n", ""},
        {"top-level setting and model", "approval_policy = \"never\"\nmodel = \"o3\"\n",
         "approval_policy = \"never\"\n\n" + B + "\n", "approval_policy = \"never\"\n"},
        {"model before a profile", "model = \"o3\"\n\n[profiles.fast]\nmodel = \"o4-mini\"\n",
         B + "\n\n[profiles.fast]\nmodel = \"o4-mini\"\n", "\n[profiles.fast]\nmodel = \"o4-mini\"\n"},
        {"model without blank is kept", "# mine\nmodel=\"o3\"\n\n\n[tools]\nweb_search = true\n",
         "# mine\nmodel=\"o3\"\n\n" + B + "\n\n[tools]\nweb_search = true\n",
         "# mine\nmodel=\"o3\"\n\n\n[tools]\nweb_search = true\n"},
        {"old block between two settings", "a = 1\n" + B + "\nb = 2\n", "a = 1\nb = 2\n\n" + B + "\n",
         "a = 1\nb = 2\n"},
        {"provider table and sub-table outside markers",
         "[model_providers.rivuzezeded]\nname = \"x\"\n\n[model_providers.rivuzezeded.extra]\nk = 1\n[other]\nv = 2\n",
         B + "\n\n[other]\nv = 2\n", "[other]\nv = 2\n"},
        {"install result restored", "approval_policy = \"never\"\n\n" + B + "\n\n[tools]\nx = 1\n",
         "approval_policy = \"never\"\n\n" + B + "\n\n[tools]\nx = 1\n", "approval_policy = \"never\"\n[tools]\nx = 1\n"},
        {"CRLF", "approval_policy = \"never\"\r\n[tools]\r\nx = 1\r\n",
         "approval_policy = \"never\"\n\n" + B + "\n\n[tools]\nx = 1\n", "approval_policy = \"never\"\n[tools]\nx = 1\n"},
        {"two blocks", "a = 1\n" + B + "\nb = 2\n" + B + "\n[t]\n", "a = 1\nb = 2\n\n" + B + "\n\n[t]\n",
         "a = 1\nb = 2\n[t]\n"},
        {"provider header with blanks and a comment",
         "[ model_providers.rivuzezeded ]  # ours\nbase_url = \"x\"\n[keep]\n", B + "\n\n[keep]\n", "[keep]\n"},
        {"double brackets are another table", "[[model_providers.rivuzezeded]]\nx = 1\n",
         B + "\n\n[[model_providers.rivuzezeded]]\nx = 1\n", "[[model_providers.rivuzezeded]]\nx = 1\n"},
        {"header followed by a setting is not the provider", "[model_providers.rivuzezeded] x = 1\n",
         B + "\n\n[model_providers.rivuzezeded] x = 1\n", "[model_providers.rivuzezeded] x = 1\n"},
        {"quoted or spaced names do not match",
         "[model_providers.\"rivuzezeded\"]\n[model_providers . rivuzezeded]\n[model_providers.rivuzezededx]\n",
         B + "\n\n[model_providers.\"rivuzezeded\"]\n[model_providers . rivuzezeded]\n[model_providers.rivuzezededx]\n",
         "[model_providers.\"rivuzezeded\"]\n[model_providers . rivuzezeded]\n[model_providers.rivuzezededx]\n"},
        {"comments and blanks go with the provider table",
         "[model_providers.rivuzezeded]\n# comment\n\nk = 1\n[next]\ny = 2\n", B + "\n\n[next]\ny = 2\n",
         "[next]\ny = 2\n"},
        {"top-level base_url: restore only", "base_url = \"x\"\n", "base_url = \"x\"\n\n" + B + "\n", ""},
        {"indented keys are compared trimmed",
         "  model = \"a\"\n\tmodel_provider = \"b\"\n openai_base_url = \"c\"\nforced_login_method = \"d\"\n"
         "experimental_bearer_token = \"e\"\n",
         B + "\n", ""},
        {"other spellings stay", "model= \"a\"\nmodel  = \"b\"\nmodel_reasoning_effort = \"high\"\n",
         "model= \"a\"\nmodel  = \"b\"\nmodel_reasoning_effort = \"high\"\n\n" + B + "\n",
         "model= \"a\"\nmodel  = \"b\"\nmodel_reasoning_effort = \"high\"\n"},
        {"multi-line value loses its first line", "model = [\n  \"a\",\n]\n", "  \"a\",\n]\n\n" + B + "\n",
         "  \"a\",\n]\n"},
        {"keys after a header are never dropped", "[p]\nmodel = \"x\"\nbase_url = \"y\"\n",
         B + "\n\n[p]\nmodel = \"x\"\nbase_url = \"y\"\n", "[p]\nmodel = \"x\"\nbase_url = \"y\"\n"},
        {"multi-line basic string content is not examined",
         "instructions = \"\"\"\n[1] see docs\nmodel = \"x\"\n\"\"\"\n[t]\n",
         "instructions = \"\"\"\n[1] see docs\nmodel = \"x\"\n\"\"\"\n\n" + B + "\n\n[t]\n",
         "instructions = \"\"\"\n[1] see docs\nmodel = \"x\"\n\"\"\"\n[t]\n"},
        {"multi-line literal string content is not examined", "notes = '''\n  model_provider = \"x\"\n'''\n",
         "notes = '''\n  model_provider = \"x\"\n'''\n\n" + B + "\n", "notes = '''\n  model_provider = \"x\"\n'''\n"},
        {"provider header inside a string stays",
         "[t]\ns = \"\"\"\n[model_providers.rivuzezeded]\n\"\"\"\nk = 1\n",
         B + "\n\n[t]\ns = \"\"\"\n[model_providers.rivuzezeded]\n\"\"\"\nk = 1\n",
         "[t]\ns = \"\"\"\n[model_providers.rivuzezeded]\n\"\"\"\nk = 1\n"},
        {"quotes in one-line strings and comments open nothing",
         "a = '\"\"\"' # \"\"\"\nb = \"\\\"\"\"\nmodel = \"x\"\n[t]\n",
         "a = '\"\"\"' # \"\"\"\nb = \"\\\"\"\"\n\n" + B + "\n\n[t]\n", "a = '\"\"\"' # \"\"\"\nb = \"\\\"\"\"\n[t]\n"},
        {"no final line feed", "a = 1", "a = 1\n\n" + B + "\n", "a = 1\n"},
        {"unicode white space is trimmed", "\u3000model = \"a\"\nb = 1\u00a0\n", "b = 1\n\n" + B + "\n",
         "b = 1\n"},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(install(c.current), c.installed) << c.name;
        EXPECT_EQ(strip_codex_router_config(c.current), c.restored) << c.name;
    }
}

TEST(CodexConfigText, DuplicateAndBrokenResultsFailTheTomlCheck) {
    EXPECT_FALSE(parses(install("# mine\nmodel=\"o3\"\n\n\n[tools]\nweb_search = true\n")));
    EXPECT_FALSE(parses(install("model = [\n  \"a\",\n]\n")));
    EXPECT_TRUE(parses(install("approval_policy = \"never\"\n[tools]\nx = 1\n")));
}

TEST(CodexConfigText, TrailingBlanksAheadOfTheBlockGoOnTheSecondPass) {
    const std::string once = install("a = 1   \nmodel = \"x\"\n");
    EXPECT_EQ(once, "a = 1   \n\n" + B + "\n");
    EXPECT_EQ(install(once), "a = 1\n\n" + B + "\n");
    EXPECT_EQ(install(install(once)), install(once));
}

// A byte-order mark must not hide the first table: the routing keys have to stay at top level.
TEST(CodexConfigText, LeadingByteOrderMarkIsDropped) {
    const std::string current = "\xEF\xBB\xBF[profiles.fast]\nmodel = \"o3\"\n";
    const std::string text = install(current);
    EXPECT_EQ(text, B + "\n\n[profiles.fast]\nmodel = \"o3\"\n");
    const toml::table doc = toml::parse(text);
    EXPECT_EQ(doc["model_provider"].value_or(std::string()), "rivuzezeded");
    EXPECT_EQ(doc["profiles"]["fast"]["model"].value_or(std::string()), "o3");
    EXPECT_FALSE(doc["profiles"]["fast"]["model_provider"]);
    EXPECT_EQ(strip_codex_router_config(current), "[profiles.fast]\nmodel = \"o3\"\n");
    EXPECT_EQ(strip_provider_table("\xEF\xBB\xBF[model_providers.rivuzezeded]\nk = 1\n"), "");
}

TEST(CodexConfigText, MarkedBlocksPairAndStrayMarkerLinesGo) {
    struct Case {
        const char* name;
        std::string text;
        std::string stripped;
    };
    const std::vector<Case> cases = {
        {"no markers, trailing space trimmed", "a = 1\n\n  \n", "a = 1\n"},
        {"empty", "", ""},
        {"only white space", " \n\t\n", ""},
        // A stray start ahead of a block must not swallow the user's lines up to the block's end.
        {"stray start before a block", S + "\nkeep = 1\n" + B + "\nafter = 2\n", "keep = 1\nafter = 2\n"},
        {"stray start without any end", "a = 1\n" + S + "\nb = 2\n", "a = 1\nb = 2\n"},
        {"stray end before a block", "a = 1\n" + E + "\n" + B + "\n[t]\n", "a = 1\n[t]\n"},
        {"stray end after a block", B + "\nx = 1\n" + E + "\n", "x = 1\n"},
        {"indented stray marker line", "a = 1\n   " + S + "  \nb = 2\n", "a = 1\nb = 2\n"},
        {"stray marker as the last line without a line feed", "a = 1\n" + E, "a = 1\n"},
        {"marker inside a value stays", "note = \"" + S + "\"\nb = 2\n", "note = \"" + S + "\"\nb = 2\n"},
        {"inline markers still pair", "a = 1 " + S + " junk " + E + "\nb = 2\n", "a = 1\nb = 2\n"},
        {"carriage return after the end marker stops the line-feed removal", "a = 1\r\n" + S + "\r\nx\r\n" + E +
                                                                                  "\r\nb = 2\r\n",
         "a = 1\n\r\nb = 2\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(strip_marked_blocks(c.text), c.stripped) << c.name;
}

TEST(CodexConfigText, StrayMarkersDoNotAccumulateOverInstalls) {
    for (const std::string& current : {E + "\n" + B + "\n[t]\nk = 1\n", S + "\nkeep = 1\n[t]\nk = 1\n"}) {
        const std::string once = install(current);
        EXPECT_EQ(install(once), once);
        EXPECT_EQ(once.find(S), once.rfind(S)) << once;
        EXPECT_TRUE(parses(once));
        EXPECT_EQ(strip_codex_router_config(once).find("veltorouter"), std::string::npos);
    }
    EXPECT_NE(install(S + "\nkeep = 1\n[t]\n").find("keep = 1"), std::string::npos);
}

TEST(CodexConfigText, JsonQuote) {
    struct Case {
        std::string in;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"", "\"\""},
        {"plain", "\"plain\""},
        {"a\"b\\c/d", "\"a\\\"b\\\\c/d\""},
        {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
        {std::string("\x00\x01\x0b\x1f", 4), "\"\\u0000\\u0001\\u000b\\u001f\""},
        {"\x7f", "\"\\u007f\""},
        {"caf\u00e9 \u4e2d\u6587 \U0001F600", "\"caf\u00e9 \u4e2d\u6587 \U0001F600\""},
        {"\xff", "\"\""},
        {"ok\xc0\xaf", "\"\""},
    };
    for (const Case& c : cases) EXPECT_EQ(json_quote(c.in), c.out) << c.in;
    // Every quoted text is a TOML basic string that reads back as the text itself.
    for (const std::string& text : {std::string("a\x7f\x01\tb\"\\"), std::string("\u00e9\U0001F600")}) {
        const toml::table t = toml::parse("k = " + json_quote(text));
        EXPECT_EQ(t["k"].value_or(std::string()), text);
    }
}

}  // namespace
}  // namespace velto::codex
