#include "http/curl_shared.h"

#include <strings.h>

#include <cstdlib>
#include <mutex>
#include <vector>

namespace http::detail {

namespace {

class IdleMultis {
  public:
    CURLM* take() {
        {
            std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                CURLM* multi = idle_.back();
                idle_.pop_back();
                return multi;
            }
        }
        return curl_multi_init();
    }
    void put_back(CURLM* multi) {
        {
            std::lock_guard lock(mutex_);
            if (idle_.size() < kept) {
                idle_.push_back(multi);
                return;
            }
        }
        curl_multi_cleanup(multi);
    }

  private:
    static constexpr size_t kept = 4;
    std::mutex mutex_;
    std::vector<CURLM*> idle_;
};

IdleMultis& idle_multis() {
    // Never destroyed: a request may still end while the program exits.
    static auto* multis = new IdleMultis;
    return *multis;
}

// Sets an option that carries a promise (verified HTTPS only, a time-out): a libcurl that cannot
// keep it must not be used quietly without it.
template <typename Value>
void require(CURL* easy, CURLoption option, Value value, const char* what) {
    if (CURLcode code = curl_easy_setopt(easy, option, value); code != CURLE_OK) {
        throw Error(std::string("cannot set ") + what + ": " + curl_easy_strerror(code));
    }
}

// The value of a header line "Name: value\r\n" whose name is `name` (lower case), or nothing.
bool field(std::string_view line, std::string_view name, std::string& value) {
    if (line.size() <= name.size() || line[name.size()] != ':' ||
        strncasecmp(line.data(), name.data(), name.size()) != 0) {
        return false;
    }
    std::string_view rest = line.substr(name.size() + 1);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) {
        rest.remove_prefix(1);
    }
    while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n' || rest.back() == ' ' ||
                             rest.back() == '\t')) {
        rest.remove_suffix(1);
    }
    value.assign(rest);
    return true;
}

}  // namespace

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

PooledMulti take_multi() {
    PooledMulti multi(idle_multis().take());
    if (!multi) {
        throw Error("Could not initialise the HTTP client");
    }
    return multi;
}

void MultiPutBack::operator()(CURLM* multi) const noexcept {
    idle_multis().put_back(multi);
}

std::string too_large(uint64_t limit) {
    const bool mebibytes = limit % (uint64_t{1} << 20) == 0;
    return "the response is larger than the limit of " +
           (mebibytes ? std::to_string(limit >> 20) + " MiB" : std::to_string(limit) + " bytes");
}

void set_up_easy(CURL* easy, std::string_view url, const Options& options, char* error_buffer) {
    const std::string encoded = encode_url(url);
    curl_easy_setopt(easy, CURLOPT_URL, encoded.c_str());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 512L * 1024);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 30L);
    // Extensions are code that SketchUp runs: they travel over verified HTTPS only, redirects too.
    require(easy, CURLOPT_PROTOCOLS_STR, "https", "the allowed protocols");
    require(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https", "the allowed protocols of redirects");
    require(easy, CURLOPT_SSL_VERIFYPEER, 1L, "certificate verification");
    require(easy, CURLOPT_SSL_VERIFYHOST, 2L, "host name verification");
    if (!options.ca_file.empty()) {
        require(easy, CURLOPT_CAINFO, options.ca_file.c_str(), "the CA bundle");
    }
    // Schannel (Windows) fails a verified certificate whose revocation list it cannot reach
    // (behind many company proxies); it still refuses a revoked one. Other TLS libraries ignore it.
    curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
    require(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.timeout.count()),
            "the connection time-out");
    if (options.max_body_bytes > 0) {
        require(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_body_bytes),
                "the largest response");
    }
}

bool HeaderBlocks::take(std::string_view line) {
    std::string value;
    if (line.starts_with("HTTP/")) {
        const size_t space = line.find(' ');
        status = space == std::string_view::npos
                     ? 0
                     : std::strtol(std::string(line.substr(space + 1, 3)).c_str(), nullptr, 10);
        redirects = false;
        has_content_length = false;
        content_length = 0;
        etag.clear();
        last_modified.clear();
        content_range.clear();
        date.clear();
    } else if (field(line, "location", value)) {
        redirects = true;
    } else if (field(line, "content-length", value)) {
        char* end = nullptr;
        const unsigned long long length = std::strtoull(value.c_str(), &end, 10);
        has_content_length = !value.empty() && *end == '\0';
        content_length = has_content_length ? length : 0;
    } else if (line == "\r\n" || line == "\n") {
        // The end of a block: an interim answer (1xx) and a redirect that is followed are not
        // the final response.
        const bool interim = status >= 100 && status < 200;
        const bool followed = status >= 300 && status < 400 && status != 304 && redirects;
        if (!interim && !followed) {
            done = true;
            return true;
        }
    } else if (!field(line, "etag", etag) && !field(line, "last-modified", last_modified) &&
               !field(line, "content-range", content_range)) {
        field(line, "date", date);
    }
    return false;
}

}  // namespace http::detail
