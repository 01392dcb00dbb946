/*
 * Checks the config text functions byte for byte: install (build_codex_config_text), restore
 * (strip_codex_router_config), strip_marked_blocks, strip_provider_table, routing_block and
 * json_quote. Install always gets the same base URL, model and key, so B can spell out the exact
 * block they give, and BK that block with the user's kept lines, which lets every expected result
 * be written as a plain concatenation. The table of cases checks install on the input, restore on
 * the input, and restore on install's output. Other tests parse results with toml++ to check
 * validity and check repeated installs, byte-order marks, stray marker lines and JSON quoting.
 */
#include "agents/codex_config_text.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include <toml++/toml.h>

namespace velto::codex {
namespace {

// B below writes these three values out literally, so a change here must be made there too.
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

// S and E are the two marker lines alone, with no line feed; the stray-marker tests build broken
// inputs from them.
const std::string S = "# >>> veltorouter-codex";
const std::string E = "# <<< veltorouter-codex";

// Every install in this file uses the three fixed values, so its output can be compared with B and
// BK directly.
std::string install(std::string_view current) { return build_codex_config_text(current, kBase, kModel, kKey); }

// Returns false only when toml++ rejects the text; the error itself is dropped, so callers print
// the input instead.
bool parses(const std::string& text) {
    try {
        (void)toml::parse(text);
        return true;
    } catch (const toml::parse_error&) {
        return false;
    }
}

// routing_block gives the block with no final line feed, and install adds one after it (the cases
// read B + "\n"). The 23-byte marker length matters because BK cuts E off the end of B by its
// size.
TEST(CodexConfigText, BlockIsTheTwelveLines) {
    EXPECT_EQ(routing_block(kBase, kModel, kKey), B);
    EXPECT_EQ(S.size(), 23u);
    EXPECT_EQ(E.size(), 23u);
}

// The block with kept lines of the user's before its end marker.
std::string BK(std::initializer_list<std::string> kept) {
    std::string b = B.substr(0, B.size() - E.size());
    for (const std::string& k : kept) b += "# veltorouter-codex kept: " + k + "\n";
    return b + E;
}

// `restored` shows what restore does to a file as the user left it; `back` shows what it does to
// the file after an install. The two differ whenever install has moved or added lines.
struct TextCase {
    const char* name;
    std::string current;
    std::string installed;
    std::string restored;  // restore applied to `current`
    std::string back;      // restore applied to `installed`
};

// Worked examples and edge cases; install and restore byte for byte.
TEST(CodexConfigText, InstallAndRestoreTable) {
    // Install puts the block after the top-level settings and ahead of the first table header,
    // with a blank line on each side, and moves displaced keys into it as kept lines. Restore puts
    // kept lines back where the block stood and collapses blank runs. Example "model before a
    // profile": the blank line between model and [profiles.fast] is gone from `back`. In "our own
    // provider choice is not kept", restore of the input gives an empty text: both lines go, not
    // only model_provider.
    const std::vector<TextCase> cases = {
        {"empty", "", B + "\n", "", ""},
        {"block only", B + "\n", B + "\n", "", ""},
        {"top-level setting and model", "approval_policy = \"never\"\nmodel = \"o3\"\n",
         "approval_policy = \"never\"\n\n" + BK({"model = \"o3\""}) + "\n",
         "approval_policy = \"never\"\nmodel = \"o3\"\n", "approval_policy = \"never\"\nmodel = \"o3\"\n"},
        {"model before a profile", "model = \"o3\"\n\n[profiles.fast]\nmodel = \"o4-mini\"\n",
         BK({"model = \"o3\""}) + "\n\n[profiles.fast]\nmodel = \"o4-mini\"\n",
         "model = \"o3\"\n\n[profiles.fast]\nmodel = \"o4-mini\"\n", "model = \"o3\"\n[profiles.fast]\nmodel = \"o4-mini\"\n"},
        {"model without blank", "# mine\nmodel=\"o3\"\n\n\n[tools]\nweb_search = true\n",
         "# mine\n\n" + BK({"model=\"o3\""}) + "\n\n[tools]\nweb_search = true\n",
         "# mine\nmodel=\"o3\"\n\n\n[tools]\nweb_search = true\n", "# mine\nmodel=\"o3\"\n[tools]\nweb_search = true\n"},
        {"every spelling of the keys", "model= \"a\"\n\"model_provider\"  = \"b\"\n'openai_base_url'\t=\"c\"\n"
                                       "\"mod\\u0065l_reasoning_effort\" = \"high\"\n",
         "\"mod\\u0065l_reasoning_effort\" = \"high\"\n\n" +
             BK({"model= \"a\"", "\"model_provider\"  = \"b\"", "'openai_base_url'\t=\"c\""}) + "\n",
         "model= \"a\"\n\"model_provider\"  = \"b\"\n'openai_base_url'\t=\"c\"\n\"mod\\u0065l_reasoning_effort\" = \"high\"\n",
         "\"mod\\u0065l_reasoning_effort\" = \"high\"\nmodel= \"a\"\n\"model_provider\"  = \"b\"\n'openai_base_url'\t=\"c\"\n"},
        {"escaped spelling of a key", "\"mod\\u0065l\" = \"o3\"\n", BK({"\"mod\\u0065l\" = \"o3\""}) + "\n",
         "\"mod\\u0065l\" = \"o3\"\n", "\"mod\\u0065l\" = \"o3\"\n"},
        {"old block between two settings", "a = 1\n" + B + "\nb = 2\n", "a = 1\nb = 2\n\n" + B + "\n",
         "a = 1\nb = 2\n", "a = 1\nb = 2\n"},
        {"kept lines ride along with a later install", "a = 1\n\n" + BK({"model = \"o3\""}) + "\n[t]\n",
         "a = 1\n\n" + BK({"model = \"o3\""}) + "\n\n[t]\n", "a = 1\nmodel = \"o3\"\n[t]\n",
         "a = 1\nmodel = \"o3\"\n[t]\n"},
        {"kept lines of the old block come first", "model = \"new\"\n" + BK({"model = \"old\""}) + "\n",
         BK({"model = \"old\"", "model = \"new\""}) + "\n", "model = \"old\"\n", "model = \"old\"\nmodel = \"new\"\n"},
        {"our own provider choice is not kept", "model_provider = \"rivuzezeded\"\nmodel = \"o3\"\n",
         BK({"model = \"o3\""}) + "\n", "", "model = \"o3\"\n"},
        {"provider table and sub-table outside markers",
         "[model_providers.rivuzezeded]\nname = \"x\"\n\n[model_providers.rivuzezeded.extra]\nk = 1\n[other]\nv = 2\n",
         B + "\n\n[other]\nv = 2\n", "[other]\nv = 2\n", "[other]\nv = 2\n"},
        {"install result restored", "approval_policy = \"never\"\n\n" + B + "\n\n[tools]\nx = 1\n",
         "approval_policy = \"never\"\n\n" + B + "\n\n[tools]\nx = 1\n", "approval_policy = \"never\"\n[tools]\nx = 1\n",
         "approval_policy = \"never\"\n[tools]\nx = 1\n"},
        {"CRLF", "approval_policy = \"never\"\r\n[tools]\r\nx = 1\r\n",
         "approval_policy = \"never\"\n\n" + B + "\n\n[tools]\nx = 1\n", "approval_policy = \"never\"\n[tools]\nx = 1\n",
         "approval_policy = \"never\"\n[tools]\nx = 1\n"},
        {"two blocks", "a = 1\n" + B + "\nb = 2\n" + B + "\n[t]\n", "a = 1\nb = 2\n\n" + B + "\n\n[t]\n",
         "a = 1\nb = 2\n[t]\n", "a = 1\nb = 2\n[t]\n"},
        {"provider header with blanks and a comment",
         "[ model_providers.rivuzezeded ]  # ours\nbase_url = \"x\"\n[keep]\n", B + "\n\n[keep]\n", "[keep]\n", "[keep]\n"},
        {"double brackets are another table", "[[model_providers.rivuzezeded]]\nx = 1\n",
         B + "\n\n[[model_providers.rivuzezeded]]\nx = 1\n", "[[model_providers.rivuzezeded]]\nx = 1\n",
         "[[model_providers.rivuzezeded]]\nx = 1\n"},
        {"header followed by a setting is not the provider", "[model_providers.rivuzezeded] x = 1\n",
         B + "\n\n[model_providers.rivuzezeded] x = 1\n", "[model_providers.rivuzezeded] x = 1\n",
         "[model_providers.rivuzezeded] x = 1\n"},
        {"quoted and spaced names are the provider",
         "[model_providers.\"rivuzezeded\"]\na = 1\n[ model_providers . 'rivuzezeded' . x ]\nb = 2\n"
         "[model_providers.rivuzezededx]\n",
         B + "\n\n[model_providers.rivuzezededx]\n", "[model_providers.rivuzezededx]\n", "[model_providers.rivuzezededx]\n"},
        {"dotted keys inside the provider table go with it",
         "model_providers.rivuzezeded.base_url = \"x\"\n[model_providers]\nrivuzezeded.name = \"y\"\n"
         "rivuzezeded = { wire_api = \"chat\" }\nother.name = \"z\"\n",
         B + "\n\n[model_providers]\nother.name = \"z\"\n", "[model_providers]\nother.name = \"z\"\n",
         "[model_providers]\nother.name = \"z\"\n"},
        {"comments and blanks go with the provider table",
         "[model_providers.rivuzezeded]\n# comment\n\nk = 1\n[next]\ny = 2\n", B + "\n\n[next]\ny = 2\n", "[next]\ny = 2\n",
         "[next]\ny = 2\n"},
        {"top-level base_url: restore of a routed file only", "base_url = \"x\"\n", "base_url = \"x\"\n\n" + B + "\n",
         "base_url = \"x\"\n", ""},
        {"indented keys", "  model = \"a\"\n\tmodel_provider = \"b\"\n openai_base_url = \"c\"\n",
         BK({"  model = \"a\"", "\tmodel_provider = \"b\"", " openai_base_url = \"c\""}) + "\n",
         "  model = \"a\"\n\tmodel_provider = \"b\"\n openai_base_url = \"c\"\n",
         "  model = \"a\"\n\tmodel_provider = \"b\"\n openai_base_url = \"c\"\n"},
        {"longer keys that share the start stay", "model_reasoning_effort = \"high\"\nmodel.x = 1\n",
         "model_reasoning_effort = \"high\"\n\n" + BK({"model.x = 1"}) + "\n",
         "model_reasoning_effort = \"high\"\nmodel.x = 1\n", "model_reasoning_effort = \"high\"\nmodel.x = 1\n"},
        {"a multi-line value goes whole", "model = [\n  \"a\",\n\n]\n[t]\n",
         BK({"model = [", "  \"a\",", "", "]"}) + "\n\n[t]\n", "model = [\n  \"a\",\n\n]\n[t]\n",
         "model = [\n  \"a\",\n\n]\n[t]\n"},
        // Not TOML, so the check refuses the result; the markers stand inside the value.
        {"a value that never ends is left alone", "model = [\n  \"a\",\n", "model = [\n  \"a\",\n\n" + B + "\n",
         "model = [\n  \"a\",\n", "model = [\n  \"a\",\n\n" + B + "\n"},
        {"keys after a header are never dropped", "[p]\nmodel = \"x\"\nbase_url = \"y\"\n",
         B + "\n\n[p]\nmodel = \"x\"\nbase_url = \"y\"\n", "[p]\nmodel = \"x\"\nbase_url = \"y\"\n",
         "[p]\nmodel = \"x\"\nbase_url = \"y\"\n"},
        {"multi-line basic string content is not examined",
         "instructions = \"\"\"\n[1] see docs\nmodel = \"x\"\n# >>> veltorouter-codex\n\"\"\"\n[t]\n",
         "instructions = \"\"\"\n[1] see docs\nmodel = \"x\"\n# >>> veltorouter-codex\n\"\"\"\n\n" + B + "\n\n[t]\n",
         "instructions = \"\"\"\n[1] see docs\nmodel = \"x\"\n# >>> veltorouter-codex\n\"\"\"\n[t]\n",
         "instructions = \"\"\"\n[1] see docs\nmodel = \"x\"\n# >>> veltorouter-codex\n\"\"\"\n[t]\n"},
        {"multi-line literal string content is not examined", "notes = '''\n  model_provider = \"x\"\n'''\n",
         "notes = '''\n  model_provider = \"x\"\n'''\n\n" + B + "\n", "notes = '''\n  model_provider = \"x\"\n'''\n",
         "notes = '''\n  model_provider = \"x\"\n'''\n"},
        {"a multi-line array's lines are no headers", "matrix = [\n[1, 2],\n  [3, 4], # [x]\n]\n[t]\n",
         "matrix = [\n[1, 2],\n  [3, 4], # [x]\n]\n\n" + B + "\n\n[t]\n", "matrix = [\n[1, 2],\n  [3, 4], # [x]\n]\n[t]\n",
         "matrix = [\n[1, 2],\n  [3, 4], # [x]\n]\n[t]\n"},
        {"provider header inside a string stays", "[t]\ns = \"\"\"\n[model_providers.rivuzezeded]\n\"\"\"\nk = 1\n",
         B + "\n\n[t]\ns = \"\"\"\n[model_providers.rivuzezeded]\n\"\"\"\nk = 1\n",
         "[t]\ns = \"\"\"\n[model_providers.rivuzezeded]\n\"\"\"\nk = 1\n",
         "[t]\ns = \"\"\"\n[model_providers.rivuzezeded]\n\"\"\"\nk = 1\n"},
        {"quotes in one-line strings and comments open nothing",
         "a = '\"\"\"' # \"\"\"\nb = \"\\\"\"\"\nmodel = \"x\"\n[t]\n",
         "a = '\"\"\"' # \"\"\"\nb = \"\\\"\"\"\n\n" + BK({"model = \"x\""}) + "\n\n[t]\n",
         "a = '\"\"\"' # \"\"\"\nb = \"\\\"\"\"\nmodel = \"x\"\n[t]\n", "a = '\"\"\"' # \"\"\"\nb = \"\\\"\"\"\nmodel = \"x\"\n[t]\n"},
        {"markers count only as whole lines", "# >>> veltorouter-codex # <<< veltorouter-codex x = 1\nk = 1\n",
         "# >>> veltorouter-codex # <<< veltorouter-codex x = 1\nk = 1\n\n" + B + "\n",
         "# >>> veltorouter-codex # <<< veltorouter-codex x = 1\nk = 1\n",
         "# >>> veltorouter-codex # <<< veltorouter-codex x = 1\nk = 1\n"},
        {"no final line feed", "a = 1", "a = 1\n\n" + B + "\n", "a = 1\n", "a = 1\n"},
        {"unicode white space is trimmed", "\u3000model = \"a\"\nb = 1\u00a0\n",
         "b = 1\n\n" + BK({"\u3000model = \"a\""}) + "\n", "\u3000model = \"a\"\nb = 1\n", "b = 1\n\u3000model = \"a\"\n"},
    };
    // Each case runs three checks, and the case name is printed with any failure.
    for (const TextCase& c : cases) {
        EXPECT_EQ(install(c.current), c.installed) << c.name;
        EXPECT_EQ(strip_codex_router_config(c.current), c.restored) << c.name;
        EXPECT_EQ(strip_codex_router_config(c.installed), c.back) << c.name;
    }
}

// Valid files in every spelling install as valid files; what stays broken fails the TOML check.
TEST(CodexConfigText, ValidFilesGiveValidResults) {
    // Each sample uses a spelling that install must rewrite: a bare or quoted key, a multi-line
    // array, a spaced provider header, a dotted key. Both the install result and its restore must
    // parse.
    for (const std::string text : {"# mine\nmodel=\"o3\"\n\n\n[tools]\nweb_search = true\n", "model = [\n  \"a\",\n]\n",
                                   "model  = \"o3\"\n\"model_provider\" = 'x'\n", "[model_providers . rivuzezeded]\nk = 1\n",
                                   "model_providers.rivuzezeded.base_url = \"x\"\n", "m = [\n[1, 2],\n]\n[t]\n",
                                   "approval_policy = \"never\"\n[tools]\nx = 1\n"}) {
        EXPECT_TRUE(parses(install(text))) << text;
        EXPECT_TRUE(parses(strip_codex_router_config(install(text)))) << text;
    }
    // The unterminated array swallows the appended block, so the result stays invalid TOML; the
    // table's "never ends" case shows the same text byte for byte.
    EXPECT_FALSE(parses(install("model = [\n  \"a\",\n")));
}

// The first install keeps the trailing spaces on "a = 1   ". Only a second install trims them, so
// install is unchanged by repetition from its second result on, not from its first.
TEST(CodexConfigText, TrailingBlanksAheadOfTheBlockGoOnTheSecondPass) {
    const std::string once = install("a = 1   \nmodel = \"x\"\n");
    EXPECT_EQ(once, "a = 1   \n\n" + BK({"model = \"x\""}) + "\n");
    EXPECT_EQ(install(once), "a = 1\n\n" + BK({"model = \"x\""}) + "\n");
    EXPECT_EQ(install(install(once)), install(once));
}

// A byte-order mark must not hide the first table: the routing keys have to stay at top level.
TEST(CodexConfigText, LeadingByteOrderMarkIsDropped) {
    // The byte-order mark sits right before the first header. The expected text has no mark and
    // starts with the block, so the routing keys come before [profiles.fast].
    const std::string current = "\xEF\xBB\xBF[profiles.fast]\nmodel = \"o3\"\n";
    const std::string text = install(current);
    EXPECT_EQ(text, B + "\n\n[profiles.fast]\nmodel = \"o3\"\n");
    const toml::table doc = toml::parse(text);
    EXPECT_EQ(doc["model_provider"].value_or(std::string()), "rivuzezeded");
    EXPECT_EQ(doc["profiles"]["fast"]["model"].value_or(std::string()), "o3");
    // model_provider must be absent inside the profile, which shows the block landed above the
    // header and not inside the table.
    EXPECT_FALSE(doc["profiles"]["fast"]["model_provider"]);
    EXPECT_EQ(strip_codex_router_config(current), "[profiles.fast]\nmodel = \"o3\"\n");
    // With the byte-order mark dropped, the provider header is seen on the first line, and the
    // whole table, key included, goes.
    EXPECT_EQ(strip_provider_table("\xEF\xBB\xBF[model_providers.rivuzezeded]\nk = 1\n"), "");
}

// strip_marked_blocks removes a start marker only together with a later end marker. It deletes
// stray marker lines that stand alone on a line, trims blank lines at the end and writes line
// feeds for CRLF. Markers within a longer line or inside a multi-line string stay.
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
        {"markers inside a line are no markers", "a = 1 " + S + " junk " + E + "\nb = 2\n",
         "a = 1 " + S + " junk " + E + "\nb = 2\n"},
        {"a comment naming both markers stays", "# " + S + " " + E + " x = 1\n", "# " + S + " " + E + " x = 1\n"},
        {"marker lines inside a multi-line string stay", "s = '''\n" + S + "\nx\n" + E + "\n'''\n",
         "s = '''\n" + S + "\nx\n" + E + "\n'''\n"},
        {"CRLF marker lines", "a = 1\r\n" + S + "\r\nx\r\n" + E + "\r\n\r\nb = 2\r\n", "a = 1\nb = 2\n"},
    };
    // Only the stripped text is checked, and the case name names any failure.
    for (const Case& c : cases) EXPECT_EQ(strip_marked_blocks(c.text), c.stripped) << c.name;
}

// One input has a stray end before a block, the other a stray start with no end. In both, a second
// install must change nothing and the result must parse.
TEST(CodexConfigText, StrayMarkersDoNotAccumulateOverInstalls) {
    for (const std::string& current : {E + "\n" + B + "\n[t]\nk = 1\n", S + "\nkeep = 1\n[t]\nk = 1\n"}) {
        const std::string once = install(current);
        EXPECT_EQ(install(once), once);
        // find equal to rfind means the start marker appears only once, since install always
        // writes one.
        EXPECT_EQ(once.find(S), once.rfind(S)) << once;
        EXPECT_TRUE(parses(once));
        // Restore must leave no marker or kept-prefix text behind, since each of them contains
        // "veltorouter".
        EXPECT_EQ(strip_codex_router_config(once).find("veltorouter"), std::string::npos);
    }
    // The stray start must not take the user's "keep = 1" with it when install cleans it up.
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
    // The input is printed with any failure; control bytes may not show.
    for (const Case& c : cases) EXPECT_EQ(json_quote(c.in), c.out) << c.in;
    // Every quoted text is a TOML basic string that reads back as the text itself.
    for (const std::string& text : {std::string("a\x7f\x01\tb\"\\"), std::string("\u00e9\U0001F600")}) {
        // Each escape json_quote writes is also a TOML basic-string escape, so parsing "k = " plus
        // the quoted text must give back the original bytes.
        const toml::table t = toml::parse("k = " + json_quote(text));
        EXPECT_EQ(t["k"].value_or(std::string()), text);
    }
}

}  // namespace
}  // namespace velto::codex
