#include <gio/gio.h>

#include "platform/url_opener.h"

namespace platform {

namespace {

class GioUrlOpener : public UrlOpener {
  public:
    void open(const std::string& url) override {
        if (url.find('\0') != std::string::npos || !g_utf8_validate(url.data(), -1, nullptr)) {
            throw std::runtime_error("the URL is not valid UTF-8 text");
        }
        GError* error = nullptr;
        // GIO hands the URI to the desktop's default handler. Its report of whether one was
        // found and started is not what decides the result.
        if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
            g_error_free(error);
        }
    }
};

}  // namespace

std::unique_ptr<UrlOpener> make_system_url_opener() {
    return std::make_unique<GioUrlOpener>();
}

}  // namespace platform
