/*
 * Pins down the script calls that the bridge builds: a function name and its arguments as JSON
 * literals, in printable ASCII alone. Each text is compared with the exact call expected, then
 * parsed back by the tests' decoder and compared with the arguments it came from. Text that is not
 * valid UTF-8 has no such form and must throw.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/shared/script_text.h"
#include "tests/support/script_decoder.h"

namespace {

TEST(ScriptText, FormsPureAsciiCallsThatDecodeBackExactly) {
    // A character beyond U+FFFF becomes a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose
    // upper ten bits, 0x3D, give D83D and whose lower ten, 0x200, give DE00.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\u2705 New Plugins copied successfully.", R"("\u2705 New Plugins copied successfully.")"},
        {"\n\u27a1\ufe0f Downloading", R"("\n\u27a1\ufe0f Downloading")"},
        {"say \"hi\" \\ back", R"("say \"hi\" \\ back")"},
        {"tab\there\r\f\b", R"("tab\there\r\f\b")"},
        {"\x01\x1f\x7f", R"("\u0001\u001f\u007f")"},
        {"\U0001F600 grin", R"("\ud83d\ude00 grin")"},
        {"</script>", R"("</script>")"},
        {"", R"("")"},
    };
    for (const auto& [text, literal] : cases) {
        const std::vector<std::string> args = {text, "success"};
        const std::string script = bridge::script_call("add_log_entry", args);
        EXPECT_EQ(script, "add_log_entry(" + literal + ", \"success\")");
        for (unsigned char c : script) {
            EXPECT_TRUE(c >= 0x20 && c < 0x7f) << script;
        }
        auto call = testing_support::parse_script_call(script);
        ASSERT_TRUE(call);
        EXPECT_EQ(call->function, "add_log_entry");
        EXPECT_EQ(call->arguments, args);
    }
    EXPECT_EQ(bridge::script_call("f", std::vector<std::string>{}), "f()");
    // An object is written with the same pure-ASCII encoder.
    EXPECT_EQ(bridge::script_call_value(
                  "update_progress", nlohmann::json{{"tool", "Stufe \u00e9\u2028"}, {"index", 1}}),
              R"(update_progress({"index":1,"tool":"Stufe \u00e9\u2028"}))");
}

TEST(ScriptText, InvalidUtf8CannotBeEncoded) {
    const std::vector<std::string> args = {"bad \xff byte"};
    // The byte 0xFF occurs in no UTF-8 sequence; the encoder must throw rather than put another
    // character in its place.
    EXPECT_THROW(bridge::script_call("add_log_entry", args), nlohmann::json::type_error);
}

}  // namespace
