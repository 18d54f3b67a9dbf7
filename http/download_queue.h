#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "http/curl_shared.h"
#include "http/http_client.h"

namespace http {

// How many downloads a queue has under way beyond the one its caller waits for, and how many
// bytes the downloads not taken yet, finished or not, may hold in memory. A download whose
// announced length would pass the budget waits for its turn (or for room); it is never put
// anywhere but memory.
struct QueueLimits {
    size_t ahead = 3;
    uint64_t memory_budget = uint64_t{64} << 20;
};

// Something a caller is told about its download on its own thread: a retry about to be made, a
// resumed download that the server sent whole again, or one whose answer was not the rest of the
// same file and is asked for again from its first byte.
struct DownloadNote {
    enum class Kind { retrying, restarted, started_over } kind = Kind::retrying;
    int attempt = 0;        // the attempt about to be made, from 2
    int attempts = 0;       // how many may be made in all
    uint64_t received = 0;  // the bytes in hand when it broke off
    uint64_t total = 0;     // the length the server announced; 0: none
    bool resuming = false;  // only the bytes after `received` are asked for
    std::chrono::milliseconds wait{};
    std::string reason;  // why it broke off: libcurl's words, "HTTP Error 503", ...; for
                         // started_over, what did not match
};

// Downloads whole bodies into memory, in the order their URLs were added, ahead of the one the
// caller takes as far as the limits allow, over the connections of one multi handle (one per
// server, HTTP/2 streams where the server offers them). A transfer that breaks off (a connection
// that fails, breaks or goes quiet, a status from 500 up) is tried again after a short wait. Only
// the missing bytes are asked for when the first response announced its length and named a strong
// validator (a strong ETag, or a Last-Modified date at least a second older than the response's
// Date), with If-Range, so that a file changed on the server is sent whole; a partial answer is
// taken only when it carries that validator and is exactly the rest of the same length, and a
// whole body only when it has the length announced. Anything else starts the file over. A download
// fetched ahead that failed before its turn is tried afresh when it is taken. The status test is
// that of request(): a final status from 400 up fails the download, and its body is never read.
//
// Its own thread drives the transfers; every function here is for the one thread that owns
// the queue. Destroying the queue stops every download.
class DownloadQueue {
  public:
    explicit DownloadQueue(const Options& options, QueueLimits limits = {});
    ~DownloadQueue();
    DownloadQueue(const DownloadQueue&) = delete;
    DownloadQueue& operator=(const DownloadQueue&) = delete;

    // Appends a download; it starts once fewer than `ahead` downloads wait before it.
    // With max_bytes, it brings no more than that (nor more than the options' largest body).
    void add(std::string url, uint64_t max_bytes = 0);

    using Note = std::function<void(const DownloadNote& note)>;
    // Takes the first download of url not taken yet (adding it when there is none; the ones
    // before it that are not taken are dropped) and waits until its final response has passed
    // the status test. Notes reach `note` on this thread. Returns the download's ticket. Throws
    // StatusError, Error, or Cancelled when the options' cancel flag is set.
    // max_bytes bounds a download that take() adds, as add()'s does.
    size_t take(std::string_view url, const Note& note = {}, uint64_t max_bytes = 0);

    // Waits for the whole body of a taken download, telling `progress` of the bytes in hand on
    // this thread as they grow, and again while they stay the same (about ten times a second).
    // Throws Error (Cancelled) when the transfer fails for good. Call it once.
    Body read_body(size_t ticket, const Response::Progress& progress = {}, const Note& note = {});

    // The final status of a taken download whose headers have passed.
    long status(size_t ticket);

  private:
    struct Entry;

    // The downloads' thread. Whatever escapes its loop (memory that ran out) ends every download
    // not yet finished with that failure, and every later take fails with it too: no taker waits
    // for a thread that is gone.
    void run() noexcept;
    void transfer(std::unique_lock<std::mutex>& lock);
    void start_due();
    void start(Entry& entry);
    void finish(Entry& entry, int result);
    uint64_t held_ahead() const;
    void wait_for(Entry& entry, bool whole_body, const Response::Progress& progress,
                  const Note& note, std::unique_lock<std::mutex>& lock);
    bool cancelled() const;

    Options options_;
    QueueLimits limits_;
    detail::PooledMulti multi_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::unique_ptr<Entry>> entries_;
    bool stopping_ = false;
    std::exception_ptr broken_;  // why the downloads' thread ended early
    // The server's connection carries several transfers at once (HTTP/2).
    bool multiplexed_ = false;
    std::thread thread_;
};

}  // namespace http
