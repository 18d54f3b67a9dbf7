#include "http/http_client.h"
#include "text/plain_text.h"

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

#include "http/curl_shared.h"
#include "http/percent_encoding.h"
#include "platform/pages.h"

namespace http {

namespace {

using Clock = std::chrono::steady_clock;

// Unreserved and reserved characters stay; an existing escape goes out as it is, and a "%" that
// begins none stands for itself.
bool stays_unencoded(std::string_view url, size_t at) {
    const auto c = static_cast<unsigned char>(url[at]);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
        return true;
    }
    if (c == '%') {
        return at + 2 < url.size() && std::isxdigit(static_cast<unsigned char>(url[at + 1])) &&
               std::isxdigit(static_cast<unsigned char>(url[at + 2]));
    }
    return c != '\0' && std::strchr("-._~:/?#[]@!$&'()*+,;=", c) != nullptr;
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
    return percent_encoded(url, stays_unencoded);
}

struct Response::Impl {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    char error_buffer[CURL_ERROR_SIZE] = {};
    std::chrono::milliseconds timeout{};
    Clock::time_point last_activity = Clock::now();
    bool connected = false;
    bool reading_body = false;
    bool paused = false;
    detail::HeaderBlocks headers;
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
            detail::put_back_multi(multi);
        }
    }

    void touch() { last_activity = Clock::now(); }

    std::string failure_text(CURLcode code) const {
        if (!callback_failure.empty()) {
            return callback_failure;
        }
        if (code == CURLE_FILESIZE_EXCEEDED) {
            return detail::too_large(max_body);
        }
        if (error_buffer[0] != '\0') {
            // libcurl's words can quote what a server sent (a redirect's host): shown as text.
            return text::one_line_text(error_buffer);
        }
        return curl_easy_strerror(code);
    }

    // Every header line, of every redirect hop, is data arriving.
    static size_t on_header(char* data, size_t size, size_t count, void* user) noexcept {
        auto* self = static_cast<Impl*>(user);
        self->touch();
        self->headers.take(std::string_view(data, size * count));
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
            self->callback_failure = detail::too_large(self->max_body);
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
                if (result != CURLE_OK && (reading_body || !headers.done)) {
                    if (cancelled()) {
                        throw Cancelled();
                    }
                    throw Error(failure_text(result));
                }
                return;
            }
            if ((paused || headers.done) && !reading_body) {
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

Response request(std::string_view url, const Options& options) {
    detail::global_init();
    auto impl = std::make_unique<Response::Impl>();
    impl->timeout = options.timeout;
    impl->multi = detail::take_multi();
    impl->easy = curl_easy_init();
    if (!impl->multi || !impl->easy) {
        throw Error("Could not initialise the HTTP client");
    }
    CURL* easy = impl->easy;
    detail::set_up_easy(easy, url, options, impl->error_buffer);
    impl->max_body = options.max_body_bytes;
    impl->cancel = options.cancel;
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
