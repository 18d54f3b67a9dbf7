#pragma once

#include <string>

#include "platform/web_view.h"

namespace bridge {

// What the bridge needs of the window: evaluate a script text in the page and wait until the
// evaluation returns.
class ScriptHost {
  public:
    virtual ~ScriptHost() = default;
    // Throws std::runtime_error when the evaluation fails: the page has no such function, the
    // script fails in the page, or the window is gone (then at once, without waiting). Any
    // thread; on the UI thread it does not wait for the page.
    virtual void evaluate(const std::string& script) = 0;
    // Shows how a batch stands outside the page (platform::WebViewWindow::show_batch); nothing
    // by default. Worker threads.
    virtual void show_batch(const platform::BatchView& view) { (void)view; }
};

}  // namespace bridge
