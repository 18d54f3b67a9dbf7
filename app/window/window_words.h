#pragma once

#include <string>
#include <utility>
#include <vector>

// The window program's own texts outside the page (the start-up boxes, the close question), in
// each language the page speaks: the "window.*" keys of the page's message files
// (page/messages_*.js), compiled in, so that a box can speak before any page is shown.
namespace bridge {

enum class WindowText {
    startup_title,
    web_kit_missing,
    web_view2_missing,
    page_missing,
    still_running,
    cancel_and_close,
    keep_working,
    close,
    finished_installation,
    finished_removal,
    finished_rollback,
    finished_repair
};

// The text in that language (English for one the page does not have), its placeholders
// ("{page}", "{file}") filled from values. Any thread.
std::string window_text(const std::string& language, WindowText text,
                        const std::vector<std::pair<std::string, std::string>>& values = {});

}  // namespace bridge
