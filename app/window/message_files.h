#pragma once

#include <span>
#include <string_view>

namespace bridge {

// One of the page's message files (page/messages_<tag>.js), as its text: the call
// kelvoraMessages("<tag>", {"key": text, ...}) whose table is JSON.
struct MessageFile {
    std::string_view language;
    std::string_view text;
};

// Every message file, English first, compiled into the program.
std::span<const MessageFile> message_files();

}  // namespace bridge
