#pragma once

#include <string>

namespace platform {

// Connects to the display; false when there is none. Must come before any message box or window.
// UI thread.
bool open_display();

// A native modal error box with one OK button; returns once the user has dismissed it. UI thread.
void show_error_box(const std::string& title, const std::string& message);

}  // namespace platform
