// Install and restore against realistic and generated config.toml files: every line we do not own
// survives, restore gives back the document minus the routing keys, and a second install changes nothing.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "agents/codex_config_fixtures.hpp"
#include "agents/codex_config_text.hpp"

namespace velto::codex {
namespace {

using namespace fixtures;

// kBase, kModel and kKey go into every install here; expect_routed reads them back out of the
// parsed result.
const std::string kBase = "https://api.example.test/v1";
const std::string kModel = "gpt-5.5";
// The key holds a non-ASCII letter, a double quote and a backslash, so the parsed token only
// equals kKey if the writer escapes it correctly.
const std::string kKey = "sk-roundtrip-\u00e9\"\\";

// Every install uses the same three values, so installing an installed text again must give the
// same bytes.
std::string install(std::string_view current) { return build_codex_config_text(current, kBase, kModel, kKey); }

// Splits on '\n' only, so a CRLF line keeps its '\r'. A final line feed adds no empty last
// element, but inner empty lines stay: "x\n\ny\n" gives {"x", "", "y"}, and "" gives an empty
// vector.
std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        out.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// `wanted` appears in `text` as whole lines, in order.
::testing::AssertionResult keeps_lines(const std::vector<std::string>& wanted, std::string_view text) {
    const std::vector<std::string> have = lines_of(text);
    std::size_t h = 0;
    for (const std::string& w : wanted) {
        while (h < have.size() && have[h] != w) ++h;
        if (h == have.size()) return ::testing::AssertionFailure() << "lost line: " << w << "\nin:\n" << text;
        // Moving past the match means two equal wanted lines need two separate lines in the text.
        ++h;
    }
    return ::testing::AssertionSuccess();
}

// The document as Codex sees it once the routing settings are gone.
toml::table without_routing(toml::table t) {
    for (const char* k : {"model", "model_provider", "base_url", "openai_base_url", "forced_login_method",
                          "experimental_bearer_token"})
        t.erase(k);
    // as_table gives null when model_providers is missing or not a table, and then nothing is
    // erased.
    if (toml::table* providers = t["model_providers"].as_table()) {
        providers->erase("rivuzezeded");
        if (providers->empty()) t.erase("model_providers");
    }
    return t;
}

// The value_or defaults turn a missing or wrongly typed key into a failed comparison, not a throw.
void expect_routed(const toml::table& t) {
    EXPECT_EQ(t["model"].value_or(std::string()), kModel);
    EXPECT_EQ(t["model_provider"].value_or(std::string()), "rivuzezeded");
    const auto p = t["model_providers"]["rivuzezeded"];
    EXPECT_EQ(p["base_url"].value_or(std::string()), kBase);
    EXPECT_EQ(p["experimental_bearer_token"].value_or(std::string()), kKey);
    EXPECT_EQ(p["wire_api"].value_or(std::string()), "responses");
    EXPECT_EQ(p["requires_openai_auth"].value_or(false), true);
}

// Compares lines as a sorted multiset and leaves out lines holding only spaces or tabs, because
// restore puts displaced lines back where the block stood and may drop blank lines.
std::vector<std::string> sorted_non_blank(std::string_view text) {
    std::vector<std::string> out;
    for (std::string& l : lines_of(text))
        if (l.find_first_not_of(" \t") != std::string::npos) out.push_back(std::move(l));
    std::sort(out.begin(), out.end());
    return out;
}

// On a parse error it records a non-fatal failure and returns an empty table, so the test goes on
// and later comparisons fail as well.
toml::table parse_or_fail(const std::string& text, const char* what) {
    try {
        return toml::parse(text);
    } catch (const toml::parse_error& e) {
        ADD_FAILURE() << what << " is not TOML: " << e.description() << "\n" << text;
        return {};
    }
}

// had_routing is true when the fixture holds any kOurs line, meaning an earlier install's
// leftovers. The SCOPED_TRACE prints the composed text with each failure below.
void check_document(const std::vector<Line>& lines, const std::string& text) {
    SCOPED_TRACE(text);
    const toml::table original = parse_or_fail(text, "fixture");
    const bool had_routing = !with_roles(lines, {Role::kOurs}).empty();

    const std::string installed = install(text);
    const toml::table routed = parse_or_fail(installed, "install");
    expect_routed(routed);
    // Install may change nothing in the parsed document apart from the routing keys and our
    // provider.
    EXPECT_EQ(without_routing(routed), without_routing(original));
    EXPECT_TRUE(keeps_lines(kept_lines(lines), installed));
    // The displaced settings ride inside the block, in their order and bytes.
    std::vector<std::string> carried;
    // Each displaced line must appear as kKeptPrefix, a space and its exact original text.
    for (const Line& l : with_roles(lines, {Role::kDisplaced})) carried.push_back(std::string(kKeptPrefix) + " " + l.text);
    EXPECT_TRUE(keeps_lines(carried, installed));
    // Installing the install result again must be a byte-for-byte no-op.
    EXPECT_EQ(install(installed), installed);

    // Install then restore gives back every non-blank line the user owned, and nothing else.
    const std::string restored = strip_codex_router_config(installed);
    // kOurs and kRestoreOnly lines must be gone, and every user and displaced line must come back
    // exactly once.
    EXPECT_EQ(sorted_non_blank(restored), sorted_non_blank(compose(with_roles(lines, {Role::kUser, Role::kDisplaced}))));
    // Order is checked within each role only, because displaced lines come back at the block's
    // place, not between the user's lines.
    EXPECT_TRUE(keeps_lines(texts(with_roles(lines, {Role::kUser})), restored));
    EXPECT_TRUE(keeps_lines(texts(with_roles(lines, {Role::kDisplaced})), restored));
    // The restored text and the text of the owned lines alone must parse to equal tables.
    EXPECT_EQ(parse_or_fail(restored, "restore"),
              parse_or_fail(compose(with_roles(lines, {Role::kUser, Role::kDisplaced})), "owned lines"));
    EXPECT_EQ(restored.find(kKeptPrefix), std::string::npos);
    // A second restore (the desktop app and the command-line tool share the file) changes nothing.
    EXPECT_EQ(strip_codex_router_config(restored), restored);
    // Restoring the file as it stood takes out what earlier installs left, and only from such a file.
    EXPECT_EQ(parse_or_fail(strip_codex_router_config(text), "restore of the original"),
              had_routing ? without_routing(original) : original);
}

// Three fixtures times two line endings, two byte-order-mark choices and two final-line-feed
// choices give 24 runs of check_document.
TEST(CodexConfigRoundTrip, RealisticFilesInEveryEncoding) {
    for (const auto* doc : {&kRealistic, &kInstalledBefore, &kSpellings}) {
        for (const bool crlf : {false, true}) {
            for (const bool bom : {false, true}) {
                for (const bool final_eol : {true, false}) {
                    check_document(*doc, compose(*doc, crlf ? "\r\n" : "\n", final_eol, bom));
                }
            }
        }
    }
}

// A file with no table header, ending in a multi-line array. One displaced key and one top-level
// base_url mix with user lines.
TEST(CodexConfigRoundTrip, FileWithoutTables) {
    const std::vector<Line> doc = {{"# only settings"}, {"model = \"o3\"", D}, {"approval_policy = \"never\""},
                                   {"base_url = \"https://x.example\"", R}, {"arr = ["}, {"  \"a\","}, {"]"}};
    check_document(doc, compose(doc, "\n", true, false));
}

// Generated documents, fixed seed.
class Generator {
public:
    // The generator is seeded, so one seed always yields the same documents and encodings. chance
    // is public so the test can draw each encoding from the same stream.
    explicit Generator(unsigned seed) : rng_(seed) {}

    // Top-level lines are built as groups and the groups are shuffled, not single lines, so a
    // multi-line value stays whole. The old block comes after them and the tables come last, so
    // top-level lines never fall into a table.
    std::vector<Line> document() {
        std::vector<Line> lines;
        const bool old_block = chance(0.2);
        const bool provider_table = !old_block && chance(0.25);
        std::vector<std::vector<Line>> top;
        for (const char* key : {"model", "model_provider", "openai_base_url", "forced_login_method",
                                "experimental_bearer_token", "base_url"}) {
            // The old block already sets model and model_provider at top level; writing them again
            // would repeat a key, and the fixture would not parse.
            if (old_block && (std::string(key) == "model" || std::string(key) == "model_provider")) continue;
            if (!chance(0.35)) continue;
            // A top-level base_url is only taken out by a restore of a routed file, so it gets R;
            // the other routing keys are displaced into the block and get D.
            const Role role = std::string(key) == "base_url" ? R : D;
            const std::string start = indent() + spelling(key) + separator();
            // In 15% of cases the value is a four-line array, with every line under the same role
            // so it moves as one.
            if (chance(0.15)) {
                top.push_back({{start + "[", role}, {"  \"a\",", role}, {"  [1, 2],", role}, {"]", role}});
            } else {
                top.push_back({{start + string_value(), role}});
            }
        }
        // n_ numbers each generated key and note, so keys never repeat and the document stays
        // valid TOML.
        for (int i = pick(0, 6); i > 0; --i) top.push_back(user_setting());
        for (int i = pick(0, 3); i > 0; --i) top.push_back({{chance(0.5) ? "" : "# note " + std::to_string(n_++)}});
        std::shuffle(top.begin(), top.end(), rng_);
        for (const auto& group : top) lines.insert(lines.end(), group.begin(), group.end());
        // The old block ends inside its provider table, and whatever follows it is a table with
        // its own header.
        if (old_block) {
            for (const std::string& l : lines_of(routing_block("https://old.example/v1", "old", "sk-old")))
                lines.push_back({l, O});
        }
        std::vector<std::vector<Line>> tables;
        for (int i = pick(0, 5); i > 0; --i) tables.push_back(table());
        if (provider_table) {
            // The provider table is only made without an old block, because the block already
            // defines that table and a second one would not parse. Its comment and blank line are
            // marked O because restore removes them with the table.
            std::vector<Line> t = {{chance(0.5) ? "[model_providers.rivuzezeded]" : "[ model_providers . 'rivuzezeded' ]", O},
                                   {"name = \"mine\"", O}, {"# kept with the table", O}, {"", O},
                                   {"base_url = \"https://x\"", O}};
            if (chance(0.5)) t.insert(t.end(), {{"[model_providers.rivuzezeded.http_headers]", O}, {"A = \"b\"", O}});
            tables.push_back(t);
        }
        std::shuffle(tables.begin(), tables.end(), rng_);
        for (const auto& t : tables) {
            // This blank line is a user line, but texts() drops empty lines, so it is never
            // expected back.
            if (chance(0.6)) lines.push_back({""});
            lines.insert(lines.end(), t.begin(), t.end());
        }
        return lines;
    }

    bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }

private:
    std::mt19937 rng_;
    int n_ = 0;

    // Both bounds are included, so pick(0, 3) gives one of four values.
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    std::string indent() {
        // The empty indent is listed twice, so half the lines start unindented.
        static const char* kIndents[] = {"", "", "  ", "\t"};
        return kIndents[pick(0, 3)];
    }
    std::string spelling(const std::string& key) {
        // Cases 2 and 3 both give the bare key, so half the keys are unquoted.
        switch (pick(0, 3)) {
            case 0: return "\"" + key + "\"";
            case 1: return "'" + key + "'";
            default: return key;
        }
    }
    std::string separator() {
        static const char* kSeparators[] = {" = ", "=", "  =  ", "\t= "};
        return kSeparators[pick(0, 3)];
    }
    std::string string_value() {
        // The four values are a plain basic string, one with escaped quotes and a non-ASCII
        // letter, a literal string with backslashes, and a basic string whose '#' lies inside the
        // quotes and is no comment.
        static const char* kValues[] = {"\"plain\"", "\"with \\\"quotes\\\" and \u00e9\"", "'C:\\literal\\path'",
                                        "\"\\u00e9\\t#not a comment\""};
        return kValues[pick(0, 3)];
    }
    std::string any_value() {
        // Cases 4 and 5 both fall to a string value.
        switch (pick(0, 5)) {
            case 0: return std::to_string(pick(-1000, 1000));
            case 1: return chance(0.5) ? "true" : "false";
            case 2: return "[1, 2, 3]";
            case 3: return "{ a = 1, \"b c\" = \"d\", e = { f = [\"g\"] } }";
            default: return string_value();
        }
    }
    std::vector<Line> user_setting() {
        const std::string key = "key_" + std::to_string(n_++);
        if (chance(0.15)) return {{key + " = ["}, {"  \"a\","}, {"  \"b\",  # comment"}, {"]"}};
        // String content that looks like a setting or a table header is still string content.
        if (chance(0.1)) return {{key + " = \"\"\"first \\\"\\\"\\\" still"}, {"[1] a reference"}, {"  model = \"text\""}, {"\"\"\""}};
        // A literal string holding our provider header and a model_provider line; both are content
        // and must stay.
        if (chance(0.1)) return {{key + " = '''"}, {"[model_providers.rivuzezeded]"}, {"model_provider = 'x'"}, {"'''"}};
        return {{indent() + key + " = " + any_value() + (chance(0.2) ? "  # trailing comment" : "")}};
    }
    std::vector<Line> table() {
        const std::string id = std::to_string(n_++);
        std::vector<Line> t;
        // A profile that sets model, model_provider and base_url inside its table (which must
        // stay), an MCP server, an array-of-tables entry, a project path and another provider's
        // header with spaces and a comment.
        switch (pick(0, 4)) {
            case 0: t = {{"[profiles.p" + id + "]"}, {"model = \"o3\""}, {"model_provider = \"other\""},
                         {"base_url = \"https://p.example\""}, {"notes = \"\"\""}, {"model = \"text\""}, {"\"\"\""}};
                break;
            case 1: t = {{"[mcp_servers.s" + id + "]"}, {"command = \"npx\""}, {"args = [\"-y\", \"srv\"]"},
                         {"env = { TOKEN = \"t\", \"X-Y\" = \"z\" }"}};
                break;
            case 2: t = {{"[[hooks]]"}, {"name = \"h" + id + "\""}, {"run = 'C:\\hooks\\h.cmd'"}}; break;
            case 3: t = {{"[projects.'C:\\Users\\me\\p" + id + "']"}, {"trust_level = \"trusted\""}}; break;
            default: t = {{" [ model_providers.other" + id + " ]  # theirs"}, {"name = \"Other\""},
                          {"base_url = \"https://other.example/v1\""}, {"experimental_bearer_token = \"theirs\""}};
        }
        // The comment goes right after the header, so it belongs to the table.
        if (chance(0.3)) t.insert(t.begin() + 1, {"# inside " + id});
        for (int i = pick(0, 2); i > 0; --i) t.push_back({"k" + std::to_string(n_++) + " = " + any_value()});
        return t;
    }
};

TEST(CodexConfigRoundTrip, GeneratedDocuments) {
    Generator gen(20261215);
    for (int i = 0; i < 400; ++i) {
        const std::vector<Line> doc = gen.document();
        const bool crlf = gen.chance(0.3);
        const bool final_eol = gen.chance(0.85);
        const bool bom = gen.chance(0.15);
        check_document(doc, compose(doc, crlf ? "\r\n" : "\n", final_eol, bom));
        if (HasFailure()) break;
    }
}

}  // namespace
}  // namespace velto::codex
