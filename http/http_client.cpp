/*
 * Sends single GETs through a private download queue and manages the page-backed memory that
 * bodies are held in. request() returns once the headers have passed and hands queue and ticket to
 * the Response, whose status() and read_body() forward to them, so destroying the Response stops
 * its transfer. A Body is the sole owner of its mapping: append() grows it through reserve(), and
 * a move hands it over.
 */
#include "http/http_client.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>
#include <utility>

#include "http/download_queue.h"
#include "http/percent_encoding.h"
#include "platform/pages.h"

namespace http {

namespace {

// Unreserved and reserved characters stay; an existing escape goes out as it is, and a "%" that
// begins none stands for itself.
bool stays_unencoded(std::string_view url, size_t at) {
    const auto c = static_cast<unsigned char>(url[at]);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
        return true;
    }
    if (c == '%') {
        // Both digits must lie inside the text: "%4" at the end is no escape, so its "%" becomes
        // "%25".
        return at + 2 < url.size() && std::isxdigit(static_cast<unsigned char>(url[at + 1])) &&
               std::isxdigit(static_cast<unsigned char>(url[at + 2]));
    }
    // strchr also finds the terminating zero, so a NUL byte has to be ruled out first.
    return c != '\0' && std::strchr("-._~:/?#[]@!$&'()*+,;=", c) != nullptr;
}

}  // namespace

Body::Body(Body&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

Body& Body::operator=(Body&& other) noexcept {
    // Without this test, assigning a body to itself would unmap its own bytes.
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
        // The mapping spans capacity_ bytes, not just the size_ bytes filled.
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
        // Doubling keeps remaps rare: with 4096 of 4096 bytes used, appending 100 reserves 8192,
        // not 4196.
        reserve(std::max(size_ + count, capacity_ * 2));
    }
    std::memcpy(data_ + size_, bytes, count);
    size_ += count;
}

TooLarge::TooLarge(uint64_t limit) : Error(detail::too_large(limit)), limit_(limit) {}

StatusError::StatusError(long status)
    : Error("HTTP Error " + std::to_string(status)), status_(status) {}

std::string encode_url(std::string_view url) {
    return percent_encoded(url, stays_unencoded);
}

Response::Response(std::unique_ptr<DownloadQueue> queue, size_t ticket)
    : queue_(std::move(queue)), ticket_(ticket) {}
// Defined here because destroying the unique_ptr needs the complete DownloadQueue.
Response::Response(Response&&) noexcept = default;
Response& Response::operator=(Response&&) noexcept = default;
Response::~Response() = default;

long Response::status() const {
    return queue_->status(ticket_);
}

Body Response::read_body(const Progress& progress) {
    return queue_->read_body(ticket_, progress);
}

Response request(std::string_view url, const Options& options) {
    // A queue of one download and none ahead: the one transfer that every download goes through,
    // with the caller's time-outs and no second attempt.
    Options once = options;
    once.retries = 0;
    auto queue = std::make_unique<DownloadQueue>(once, QueueLimits{.ahead = 0});
    const size_t ticket = queue->take(url);
    return Response(std::move(queue), ticket);
}

std::string get(std::string_view url, const Options& options) {
    // The temporary Body lives until the string has copied its view.
    return std::string(request(url, options).read_body().view());
}

}  // namespace http
