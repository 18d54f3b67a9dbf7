#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include <stdexcept>

#include "platform/url_opener.h"
#include "platform/windows/wide.h"

namespace platform {

namespace {

class ShellUrlOpener : public UrlOpener {
  public:
    void open(const std::string& url) override {
        // Only web addresses: the shell would open a file or run a program for other schemes.
        if (!url.starts_with("https://") && !url.starts_with("http://")) {
            throw std::runtime_error("only http and https addresses are opened");
        }
        if (url.find('\0') != std::string::npos) {
            throw std::runtime_error("the URL holds a NUL character");
        }
        // The shell hands the address to the user's default browser; whether one was found is
        // not what decides the result.
        const HRESULT com =
            CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        ShellExecuteW(nullptr, L"open", wide_from_utf8(url).c_str(), nullptr, nullptr,
                      SW_SHOWNORMAL);
        if (SUCCEEDED(com)) {
            CoUninitialize();
        }
    }
};

}  // namespace

std::unique_ptr<UrlOpener> make_system_url_opener() {
    return std::make_unique<ShellUrlOpener>();
}

}  // namespace platform
