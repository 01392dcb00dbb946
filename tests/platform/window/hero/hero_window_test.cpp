// The login view's hero in the real window, read back from the screen as a person sees it: the
// settled picture (reduced motion asked for through GTK's settings) and moments of its motion, light
// and dark, each compared region by region with chromium's picture of the same frame (drawn by
// renderer/tests/tools/hero-pictures.mjs from the same built page). A centre tile or a chip that the
// window leaves partly undrawn shows the panel behind it there, and fails. Both pictures of every
// moment are kept in test-artifacts/hero/ of the build folder.
#include <cmath>
#include <sstream>

#include <nlohmann/json.hpp>

#include "../journey/journey_driver.hpp"
#include "../window_picture.hpp"

namespace velto::test {
namespace {

using nlohmann::json;

// Moments of the motion: chips half-way from their grid places to their orbits, on their orbits with
// some passing behind the tile, and later turns of the orbits.
const std::vector<int> kMovingFrames = {210, 330, 1390};
constexpr int kSettledFrame = 600;

// How far the mean colour of a cell may lie from chromium's before the cell counts as drawn otherwise
// (largest difference of one channel, 0 to 255). The two engines' text and edges differ by a few
// levels; a part of the tile or of a chip that is not drawn shows the dark panel there instead of the
// light tile or chip, a difference of well over a hundred.
constexpr double kCellTolerance = 36;

std::filesystem::path renderer_dir() { return VELTO_RENDERER_DIR; }

std::string read_whole(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// One part of the hero (the tile or a chip) where chromium draws it.
struct Part {
    std::string name;
    Region box;
};

// The cells of `part` whose colour in the window is not chromium's, described for the failure message.
std::vector<std::string> cells_drawn_otherwise(const Picture& window, const Picture& reference, const Part& part) {
    std::vector<std::string> out;
    const int columns = std::max(2, static_cast<int>(std::lround(part.box.width / 20)));
    const int rows = std::max(2, static_cast<int>(std::lround(part.box.height / 16)));
    const double w = part.box.width / columns, h = part.box.height / rows;
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column) {
            const Region cell{part.box.x + column * w, part.box.y + row * h, w, h};
            const auto seen = mean_colour(window, cell), wanted = mean_colour(reference, cell);
            double worst = 0;
            for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(seen[c] - wanted[c]));
            if (worst > kCellTolerance) {
                std::ostringstream line;
                line << part.name << " cell (" << column << ", " << row << ") at " << std::lround(cell.x) << ","
                     << std::lround(cell.y) << ": window rgb(" << std::lround(seen[0]) << " " << std::lround(seen[1]) << " "
                     << std::lround(seen[2]) << "), chromium rgb(" << std::lround(wanted[0]) << " " << std::lround(wanted[1])
                     << " " << std::lround(wanted[2]) << ")";
                out.push_back(line.str());
            }
        }
    return out;
}

class HeroWindowTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        VELTO_REQUIRE_DISPLAY();
        if (!on_path("WebKitWebDriver")) GTEST_SKIP() << "WebKitWebDriver is not installed (webkit2gtk-driver)";
        ASSERT_TRUE(on_path("node")) << "node draws the reference pictures (scripts/install-deps.sh installs it)";
        ASSERT_TRUE(std::filesystem::exists(renderer_dir() / "node_modules" / "playwright-core"))
            << "the page's packages are not installed: cd renderer && npm ci";
        become_subreaper();
        VELTO_START_X_SESSION(x_, home_);
        shots_ = std::filesystem::path("test-artifacts") / "hero";
    }

    void TearDown() override {
        if (driver_pid_ > 0) driver_.quit();
        stop(driver_pid_);
        for (pid_t pid : children_running(shell_program())) stop(pid);
        reap_orphans();
    }

    // Opens the program under the driver, with reduced motion asked for in GTK's settings or not.
    void open_the_program(bool reduced_motion) {
        const auto settings = home_.root() / "config" / "gtk-3.0" / "settings.ini";
        std::filesystem::create_directories(settings.parent_path());
        write_file(settings, reduced_motion ? "[Settings]\ngtk-enable-animations=false\n" : "[Settings]\n");
        Env env = x_.env();
        if (GetParam() == "dark") env["GTK_THEME"] = "Adwaita:dark";
        const int port = free_port();
        driver_pid_ = spawn({"WebKitWebDriver", "--port=" + std::to_string(port)}, env, driver_log_.string());
        ASSERT_GT(driver_pid_, 0);
        driver_.connect(port);
        ASSERT_TRUE(eventually([&] { return driver_.ready(); }, 30s)) << "WebKitWebDriver did not start";
        std::string error;
        ASSERT_TRUE(driver_.start(shell_program(), error)) << error << read_file(driver_log_);
        ASSERT_TRUE(driver_.find("//*[@data-view='login']//*[contains(@class,'hero-stage')]", 60s)) << read_file(driver_log_);
        // The program is the driver's child: its window is found by its title.
        std::optional<std::string> window;
        ASSERT_TRUE(eventually([&] {
            std::stringstream ids(x_.tool({"xdotool", "search", "--onlyvisible", "--name", "^Velto$"}).out);
            std::string id;
            if (std::getline(ids, id) && !id.empty() && std::isdigit(static_cast<unsigned char>(id[0]))) window = id;
            return window.has_value();
        }, 30s)) << "the program shows no window";
        window_ = *window;
    }

    // Holds the hero at `frame` (the same script chromium's pictures are held by) and reads the window
    // back from the screen.
    std::optional<Picture> window_at(int frame) {
        json shown = driver_.request("POST", "/session/" + driver_.session() + "/execute/async",
                                     {{"script", read_whole(renderer_dir() / "tests" / "tools" / "hold-hero-frame.js")},
                                      {"args", {frame}}});
        EXPECT_EQ(shown, frame) << "the window did not hold the hero at frame " << frame;
        if (shown != frame) return std::nullopt;
        // What the screen holds can trail the page, by more than a frame on a loaded machine: it is
        // read until four readings a quarter of a second apart agree.
        std::optional<Picture> picture;
        int agreeing = 0;
        eventually([&] {
            std::optional<Picture> next = capture_window(x_.display(), window_);
            agreeing = next && picture && next->rgb == picture->rgb ? agreeing + 1 : 0;
            picture = std::move(next);
            if (agreeing < 3) std::this_thread::sleep_for(200ms);
            return agreeing >= 3;
        }, 30s);
        return picture;
    }

    // Where the window's page puts the stage and the tile, for a failure message.
    json hero_in_the_page() {
        return driver_.request("POST", "/session/" + driver_.session() + "/execute/sync",
                               {{"script", "const stage = document.querySelector('.hero-stage'), tile = document.querySelector('.hero-tile');"
                                           "return {stage: [stage.clientWidth, stage.clientHeight], tile: tile.style.transform,"
                                           " box: tile.getBoundingClientRect().toJSON()};"},
                                {"args", json::array()}});
    }

    // The window's page size and the platform its page reads: the reference is drawn the same way.
    json page_setting() {
        return driver_.request("POST", "/session/" + driver_.session() + "/execute/sync",
                               {{"script", "return [window.innerWidth, window.innerHeight, navigator.platform];"},
                                {"args", json::array()}});
    }

    // Chromium's pictures of the same page at `frames` ("settled" or frame numbers), with where the
    // tile and every chip stand in each.
    json reference(const std::vector<std::string>& frames) {
        json setting = page_setting();
        std::vector<std::string> argv = {"node", (renderer_dir() / "tests" / "tools" / "hero-pictures.mjs").string(),
                                         std::filesystem::absolute(shots_).string(), GetParam(),
                                         std::to_string(setting[0].get<int>()) + "x" + std::to_string(setting[1].get<int>()),
                                         setting[2].get<std::string>()};
        argv.insert(argv.end(), frames.begin(), frames.end());
        const auto output = home_.root() / "reference.json";
        pid_t pid = spawn(argv, x_.env(), output.string());
        std::optional<int> code = pid > 0 ? wait_exit(pid, 300s) : std::nullopt;
        if (!code) stop(pid);
        // The tool prints its answer as one line of JSON, among whatever the browser says.
        std::string text = read_file(output);
        EXPECT_EQ(code, 0) << "the reference pictures were not drawn:\n" << text;
        std::stringstream lines(text);
        for (std::string line; std::getline(lines, line);)
            if (json parsed = json::parse(line, nullptr, false); parsed.is_object()) return parsed;
        ADD_FAILURE() << "the reference tool gave no answer:\n" << text;
        return json::object();
    }

    // Compares the window with chromium's picture of the same frame over the tile and every chip.
    void expect_drawn_like_chromium(const Picture& window, const json& reference, const std::string& moment) {
        save_png(window, shots_ / ("window-" + moment + "-" + GetParam() + ".png"));
        ASSERT_TRUE(reference.contains("file")) << "no chromium picture of " << moment;
        std::optional<Picture> wanted = load_png(reference["file"].get<std::string>());
        ASSERT_TRUE(wanted) << "cannot read " << reference["file"];
        ASSERT_EQ(window.width, wanted->width) << moment;
        ASSERT_EQ(window.height, wanted->height) << moment;
        std::size_t chips = 0;
        std::vector<std::string> wrong;
        for (const json& part : reference["parts"]) {
            const Part p{part["name"], {part["x"], part["y"], part["width"], part["height"]}};
            if (p.name.starts_with("chip")) ++chips;
            for (auto& line : cells_drawn_otherwise(window, *wanted, p)) wrong.push_back(std::move(line));
        }
        EXPECT_EQ(chips, 7u) << moment;
        EXPECT_EQ(wrong, std::vector<std::string>{}) << "the window draws the hero otherwise than chromium at frame " << moment
                                                     << " (" << GetParam() << "): see " << shots_.string() << "\nthe window's page: "
                                                     << hero_in_the_page().dump();
    }

    TestHome home_;
    XSession x_;
    PageDriver driver_;
    pid_t driver_pid_ = -1;
    std::string window_;
    std::filesystem::path shots_;
    std::filesystem::path driver_log_ = home_.root() / "driver.log";
};

TEST_P(HeroWindowTest, TheSettledHeroUnderReducedMotionIsDrawnWhole) {
    open_the_program(true);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(driver_.find("//*[contains(@class,'hero-stage') and @data-frame='600']", 30s))
        << "reduced motion asked for through GTK's settings does not hold the settled picture";
    std::optional<Picture> window = window_at(kSettledFrame);
    ASSERT_TRUE(window) << "the window could not be read back from the screen";
    json pictures = reference({"settled"});
    expect_drawn_like_chromium(*window, pictures["settled"], "settled");
}

TEST_P(HeroWindowTest, TheMovingHeroIsDrawnWholeAtEveryMomentLookedAt) {
    open_the_program(false);
    ASSERT_FALSE(HasFatalFailure());
    std::vector<std::pair<int, Picture>> seen;
    for (int frame : kMovingFrames) {
        std::optional<Picture> window = window_at(frame);
        ASSERT_TRUE(window) << "frame " << frame;
        seen.emplace_back(frame, std::move(*window));
    }
    std::vector<std::string> frames;
    for (int frame : kMovingFrames) frames.push_back(std::to_string(frame));
    json pictures = reference(frames);
    for (const auto& [frame, window] : seen)
        expect_drawn_like_chromium(window, pictures[std::to_string(frame)], std::to_string(frame));
}

INSTANTIATE_TEST_SUITE_P(ColourSchemes, HeroWindowTest, ::testing::Values("light", "dark"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace velto::test
