#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/words/batch_kinds.h"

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
};

// The text in that language (English for one the page does not have), its placeholders
// ("{page}", "{file}") filled from values. Any thread.
std::string window_text(const std::string& language, WindowText text,
                        const std::vector<std::pair<std::string, std::string>>& values = {});

// "The installation has finished. Close the window?": the question after a batch of that kind
// ended, "window.finished.<kind>".
std::string finished_text(const std::string& language, engine::BatchKind kind);

}  // namespace bridge
