#include "http/http_client.h"

#include <curl/curl.h>

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "platform/pages.h"

namespace http {

namespace {

using Clock = std::chrono::steady_clock;

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool stays_unencoded(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
        return true;
    }
    return std::strchr("-._~:/?#[]@!$&'()*+,;=%", c) != nullptr && c != '\0';
}

// "the response is larger than the limit of 16 MiB"
std::string too_large(uint64_t limit) {
    const bool mebibytes = limit % (uint64_t{1} << 20) == 0;
    return "the response is larger than the limit of " +
           (mebibytes ? std::to_string(limit >> 20) + " MiB" : std::to_string(limit) + " bytes");
}

}  // namespace

Body::Body(Body&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

Body& Body::operator=(Body&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

Body::~Body() {
    release();
}

void Body::release() {
    if (data_) {
        platform::unmap_pages(data_, capacity_);
    }
    data_ = nullptr;
    size_ = capacity_ = 0;
}

void Body::reserve(size_t capacity) {
    if (capacity <= capacity_) {
        return;
    }
    capacity = platform::page_rounded(capacity);
    char* grown =
        data_ ? platform::grow_pages(data_, capacity_, capacity) : platform::map_pages(capacity);
    if (!grown) {
        throw std::bad_alloc();
    }
    data_ = grown;
    capacity_ = capacity;
}

void Body::append(const char* bytes, size_t count) {
    if (size_ + count > capacity_) {
        reserve(std::max(size_ + count, capacity_ * 2));
    }
    std::memcpy(data_ + size_, bytes, count);
    size_ += count;
}

StatusError::StatusError(long status)
    : Error("HTTP Error " + std::to_string(status)), status_(status) {}

std::string encode_url(std::string_view url) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(url.size());
    for (size_t i = 0; i < url.size(); ++i) {
        const unsigned char c = url[i];
        // An existing escape goes out as it is; a "%" that begins none stands for itself.
        const bool escape = c == '%' && i + 2 < url.size() &&
                            std::isxdigit(static_cast<unsigned char>(url[i + 1])) &&
                            std::isxdigit(static_cast<unsigned char>(url[i + 2]));
        if (stays_unencoded(c) && (c != '%' || escape)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

namespace {

// Multi handles between requests. Each keeps the connections of its last transfer open, so that
// the next request to the same server, from whichever thread, skips the TCP and TLS handshakes.
// A handle is used by one thread at a time: it is taken out under the lock and put back after.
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

}  // namespace

struct Response::Impl {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    char error_buffer[CURL_ERROR_SIZE] = {};
    std::chrono::milliseconds timeout{};
    Clock::time_point last_activity = Clock::now();
    bool connected = false;
    bool reading_body = false;
    bool paused = false;
    // The header block of the final response has ended: what follows is its body.
    bool headers_done = false;
    long block_status = 0;         // the status line of the header block being received
    bool block_redirects = false;  // that block has a Location that libcurl follows
    uint64_t max_body = 0;
    std::shared_ptr<const std::atomic<bool>> cancel;
    Response::Progress progress;
    uint64_t announced = 0;

    bool cancelled() const { return cancel && cancel->load(); }
    bool done = false;
    CURLcode result = CURLE_OK;
    // A failure inside a callback, which must not unwind through libcurl: the transfer is
    // stopped and this is reported in its place.
    std::string callback_failure;
    Body body;

    ~Impl() {
        if (multi && easy) {
            curl_multi_remove_handle(multi, easy);
        }
        if (easy) {
            curl_easy_cleanup(easy);
        }
        if (multi) {
            idle_multis().put_back(multi);
        }
    }

    void touch() { last_activity = Clock::now(); }

    std::string failure_text(CURLcode code) const {
        if (!callback_failure.empty()) {
            return callback_failure;
        }
        if (code == CURLE_FILESIZE_EXCEEDED) {
            return too_large(max_body);
        }
        if (error_buffer[0] != '\0') {
            return error_buffer;
        }
        return curl_easy_strerror(code);
    }

    // Every header line, of every redirect hop, is data arriving.
    static size_t on_header(char* data, size_t size, size_t count, void* user) noexcept {
        auto* self = static_cast<Impl*>(user);
        self->touch();
        const std::string_view line(data, size * count);
        if (line.starts_with("HTTP/")) {
            const size_t space = line.find(' ');
            self->block_status =
                space == std::string_view::npos
                    ? 0
                    : std::strtol(std::string(line.substr(space + 1, 3)).c_str(), nullptr, 10);
            self->block_redirects = false;
        } else if (line.size() > 9 && (line[0] == 'L' || line[0] == 'l') &&
                   strncasecmp(line.data(), "location:", 9) == 0) {
            self->block_redirects = true;
        } else if (line == "\r\n" || line == "\n") {
            // The end of a block: an interim answer (1xx) and a redirect that is followed are
            // not the final response.
            const bool interim = self->block_status >= 100 && self->block_status < 200;
            const bool followed = self->block_status >= 300 && self->block_status < 400 &&
                                  self->block_status != 304 && self->block_redirects;
            if (!interim && !followed) {
                self->headers_done = true;
            }
        }
        return size * count;
    }

    static size_t on_body(char* data, size_t size, size_t count, void* user) noexcept {
        auto* self = static_cast<Impl*>(user);
        self->touch();
        if (!self->reading_body) {
            // The first chunk of the final response: stop here until the caller asks for the
            // body. libcurl hands the same chunk over again once the transfer is resumed.
            self->paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        if (self->cancelled()) {
            return 0;  // stops the transfer; run() says why
        }
        if (self->max_body && self->body.size() + size * count > self->max_body) {
            self->callback_failure = too_large(self->max_body);
            return 0;
        }
        try {
            self->body.append(data, size * count);
        } catch (const std::bad_alloc&) {
            self->callback_failure = "the response is too large for memory";
            return 0;  // anything short of the chunk stops the transfer
        } catch (...) {
            self->callback_failure = "the response could not be stored";
            return 0;
        }
        if (self->progress) {
            try {
                self->progress(self->body.size(), self->announced);
            } catch (...) {
                // Only a report: the transfer goes on.
            }
        }
        return size * count;
    }

    static int on_connected(void* user, char*, char*, int, int) noexcept {
        auto* self = static_cast<Impl*>(user);
        self->connected = true;
        self->touch();
        return CURL_PREREQFUNC_OK;
    }

    // Drives the transfer until it ends, or, while the body is not wanted yet, until it pauses.
    void run() {
        while (true) {
            if (cancelled()) {
                throw Cancelled();
            }
            int running = 0;
            if (CURLMcode code = curl_multi_perform(multi, &running); code != CURLM_OK) {
                throw Error(curl_multi_strerror(code));
            }
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
                if (message->msg == CURLMSG_DONE) {
                    done = true;
                    result = message->data.result;
                }
            }
            if (done) {
                // A transfer that fails after the final headers fails the reading of the body:
                // the status test comes first.
                if (result != CURLE_OK && (reading_body || !headers_done)) {
                    if (cancelled()) {
                        throw Cancelled();
                    }
                    throw Error(failure_text(result));
                }
                return;
            }
            if ((paused || headers_done) && !reading_body) {
                return;
            }
            auto idle =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last_activity);
            if (connected && idle >= timeout) {
                throw Error("Operation timed out: no data received for " +
                            std::to_string(timeout.count()) + " milliseconds");
            }
            auto wait = connected ? timeout - idle : std::chrono::milliseconds(200);
            wait = std::clamp(wait, std::chrono::milliseconds(1), std::chrono::milliseconds(200));
            curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
        }
    }

    long status() const {
        long code = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        return code;
    }
};

Response::Response(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Response::Response(Response&&) noexcept = default;
Response& Response::operator=(Response&&) noexcept = default;
Response::~Response() = default;

long Response::status() const {
    return impl_->status();
}

Body Response::read_body(const Progress& progress) {
    Impl& impl = *impl_;
    impl.progress = progress;
    if (!impl.done) {
        curl_off_t length = -1;
        curl_easy_getinfo(impl.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        impl.announced = length > 0 ? static_cast<uint64_t>(length) : 0;
        if (length > 0) {
            try {
                impl.body.reserve(static_cast<size_t>(length));
            } catch (const std::bad_alloc&) {
                throw Error("the response is too large for memory");
            }
        }
        impl.reading_body = true;
        impl.touch();
        // The paused chunk may be delivered inside this call.
        curl_easy_pause(impl.easy, CURLPAUSE_CONT);
        impl.run();
    } else if (impl.result != CURLE_OK) {
        throw Error(impl.failure_text(impl.result));
    }
    return std::move(impl.body);
}

namespace {

// Sets an option that carries a promise (verified HTTPS only, a time-out): a libcurl that cannot
// keep it must not be used quietly without it.
template <typename Value>
void require(CURL* easy, CURLoption option, Value value, const char* what) {
    if (CURLcode code = curl_easy_setopt(easy, option, value); code != CURLE_OK) {
        throw Error(std::string("cannot set ") + what + ": " + curl_easy_strerror(code));
    }
}

}  // namespace

Response request(std::string_view url, const Options& options) {
    global_init();
    auto impl = std::make_unique<Response::Impl>();
    impl->timeout = options.timeout;
    impl->multi = idle_multis().take();
    impl->easy = curl_easy_init();
    if (!impl->multi || !impl->easy) {
        throw Error("Could not initialise the HTTP client");
    }
    CURL* easy = impl->easy;
    const std::string encoded = encode_url(url);
    curl_easy_setopt(easy, CURLOPT_URL, encoded.c_str());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, impl->error_buffer);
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
    impl->max_body = options.max_body_bytes;
    impl->cancel = options.cancel;
    if (options.max_body_bytes > 0) {
        require(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_body_bytes),
                "the largest response");
    }
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Response::Impl::on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, impl.get());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Response::Impl::on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, impl.get());
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &Response::Impl::on_connected);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, impl.get());
    curl_multi_add_handle(impl->multi, easy);

    impl->run();
    long status = impl->status();
    if (status >= 400 && status <= 599) {
        throw StatusError(status);
    }
    return Response(std::move(impl));
}

std::string get(std::string_view url, const Options& options) {
    return std::string(request(url, options).read_body().view());
}

}  // namespace http
