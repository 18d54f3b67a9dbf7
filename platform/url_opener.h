#pragma once

#include <memory>
#include <stdexcept>
#include <string>

namespace platform {

// Opens a URL in a new tab of the user's default web browser.
class UrlOpener {
  public:
    virtual ~UrlOpener() = default;
    // Throws std::runtime_error only when the request cannot be made at all; whether a browser
    // was found and started is not reported. Any thread.
    virtual void open(const std::string& url) = 0;
};

// The system's opener: never a shell, never a command line built from the URL.
std::unique_ptr<UrlOpener> make_system_url_opener();

}  // namespace platform
