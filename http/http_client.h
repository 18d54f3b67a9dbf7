#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

// An HTTPS client on libcurl. Every function here may be called from any thread; one Response
// belongs to the thread that uses it.
namespace http {

struct Options {
    // CA bundle used to verify the server; empty means the system's default store.
    std::string ca_file;
    // Applies to connecting and to each wait for data, never to the whole transfer.
    std::chrono::milliseconds timeout{std::chrono::seconds(60)};
    // The largest body accepted: one announced as larger fails before anything is received, one
    // of unknown length as soon as it grows past it.
    uint64_t max_body_bytes = uint64_t{2} << 30;
    // When set and true, the transfer stops at its next step with Cancelled.
    std::shared_ptr<const std::atomic<bool>> cancel{};
    // How often a download of the queue (download_queue.h) that breaks off (a reset, a time-out,
    // a status from 500 up) is tried again, and the wait before the first retry, doubled for
    // each further one. Single requests are never retried.
    int retries = 3;
    std::chrono::milliseconds retry_wait{500};
};

// A failure of the transfer itself: no connection, a time-out, TLS, a bad URL, too many redirects.
class Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The transfer was stopped because Options::cancel was set.
class Cancelled : public Error {
  public:
    Cancelled() : Error("cancelled") {}
};

// The body was, or was announced as, larger than the most the download may bring.
class TooLarge : public Error {
  public:
    explicit TooLarge(uint64_t limit);
    uint64_t limit() const { return limit_; }

  private:
    uint64_t limit_;
};

// The final status (after redirects) was from 400 to 599; the body was never read.
class StatusError : public Error {
  public:
    explicit StatusError(long status);
    long status() const { return status_; }

  private:
    long status_;
};

// A response body in memory. A body whose length is announced gets its own mapping of that size
// up front, backed by huge pages where the system allows it: it is filled in place, never moved
// or copied, and faults in a page per 2 MB rather than per 4 KB. A body of unknown length grows
// by remapping, which moves no bytes either.
class Body {
  public:
    Body() = default;
    Body(Body&& other) noexcept;
    Body& operator=(Body&& other) noexcept;
    ~Body();

    const char* data() const { return data_; }
    size_t size() const { return size_; }
    std::string_view view() const { return {data_, size_}; }

    void reserve(size_t capacity);
    void append(const char* bytes, size_t count);
    // Drops the bytes and keeps the memory.
    void clear() { size_ = 0; }

  private:
    void release();
    char* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

class DownloadQueue;

// A response whose status line and headers have arrived and passed the status test, and whose
// body has not been read yet (it may be arriving).
class Response {
  public:
    Response(Response&&) noexcept;
    Response& operator=(Response&&) noexcept;
    ~Response();

    long status() const;
    // Told of the bytes received so far and the length the server announced (0: none). Must not
    // throw; a failure in it is ignored.
    using Progress = std::function<void(uint64_t received, uint64_t announced)>;
    // Reads the whole body; throws Error when the transfer fails. Call it once.
    Body read_body(const Progress& progress = {});

  private:
    friend Response request(std::string_view url, const Options& options);
    Response(std::unique_ptr<DownloadQueue> queue, size_t ticket);
    std::unique_ptr<DownloadQueue> queue_;
    size_t ticket_ = 0;
};

// Sends a GET and returns once the header block of the final response (after redirects) has
// ended, whether or not a body byte has come. It is a download queue's one download, never tried
// again. Throws StatusError for a final status from 400 to
// 599 and Error for any other failure.
Response request(std::string_view url, const Options& options);

// request() followed by read_body(), for small documents.
std::string get(std::string_view url, const Options& options);

// Percent-encodes every byte that may not stand in a URL; reserved characters and existing
// escapes are left as they are.
std::string encode_url(std::string_view url);

}  // namespace http
