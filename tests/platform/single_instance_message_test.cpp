/*
 * Checks that a Handover comes back unchanged after handover_message and then
 * parse_handover_message. It also checks that bytes which are not valid UTF-8 are replaced along
 * the way, and that malformed or wrongly shaped texts parse to no value.
 */
#include <gtest/gtest.h>

#include "platform/single_instance.hpp"

namespace velto::platform {
namespace {

TEST(HandoverMessage, RoundTripsFolderAndArgumentsAndRefusesAnythingElse) {
    const Handover handover{"C:\\Users\\ünï\\work dir", {"--flag", "two words", "", "\"quoted\""}};
    const std::optional<Handover> back = parse_handover_message(handover_message(handover));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->working_dir, handover.working_dir);
    EXPECT_EQ(back->args, handover.args);

    // Bytes that are not UTF-8 travel as U+FFFD instead of breaking the message.
    const std::optional<Handover> replaced = parse_handover_message(handover_message({"/a\xff", {"b\xc3"}}));
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->working_dir, "/a\xef\xbf\xbd");
    EXPECT_EQ(replaced->args, std::vector<std::string>{"b\xef\xbf\xbd"});

    // The refused texts show what the parser needs: an object with a text "cwd" and an array
    // "args" that holds only texts. The last case is valid in shape but cut short.
    for (const char* refused : {"", "[]", "{}", R"({"cwd":"/"})", R"({"args":[]})", R"({"cwd":1,"args":[]})",
                                R"({"cwd":"/","args":"x"})", R"({"cwd":"/","args":["a",2]})", R"({"cwd":"/","args":[])"})
        EXPECT_FALSE(parse_handover_message(refused)) << refused;
}

}  // namespace
}  // namespace velto::platform
