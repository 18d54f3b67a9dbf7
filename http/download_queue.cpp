#include "http/download_queue.h"
#include "text/plain_text.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <system_error>
#include <utility>
#include <vector>

#include "http/curl_shared.h"

namespace http {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Failures after which the same request may well succeed: the connection could not be made,
// broke or went quiet.
bool breaks_off(CURLcode code) {
    switch (code) {
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_GOT_NOTHING:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return true;
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_SSL_CONNECT_ERROR:
            return true;
        default:
            return false;
    }
}

// "bytes 100-999/1000" → the first and the last byte and the whole length; false for anything
// else ("*" for the length among them).
bool parse_content_range(const std::string& value, uint64_t& first, uint64_t& last,
                         uint64_t& whole) {
    if (!value.starts_with("bytes ")) {
        return false;
    }
    auto number = [](const char*& text, uint64_t& out) {
        char* end = nullptr;
        if (*text < '0' || *text > '9') {
            return false;
        }
        out = std::strtoull(text, &end, 10);
        text = end;
        return true;
    };
    const char* text = value.c_str() + 6;
    if (!number(text, first) || *text++ != '-' || !number(text, last) || *text++ != '/' ||
        !number(text, whole)) {
        return false;
    }
    while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n') {
        ++text;
    }
    return *text == '\0';
}

// Whether a Last-Modified date may serve as a strong validator: it is at least one second older
// than the Date of the response that carried it (an edit within that second could otherwise go
// unseen).
bool is_strong_date(const std::string& last_modified, const std::string& date) {
    if (last_modified.empty() || date.empty()) {
        return false;
    }
    const time_t modified = curl_getdate(last_modified.c_str(), nullptr);
    const time_t now = curl_getdate(date.c_str(), nullptr);
    return modified != -1 && now != -1 && now - modified >= 1;
}

}  // namespace

struct DownloadQueue::Entry {
    enum class State { waiting, running, complete, failed };
    // Why a transfer was stopped from inside a callback.
    enum class Stop {
        none,
        status,
        too_large,
        no_memory,
        over_budget,
        restart,
        cancelled,
        dropped
    };

    DownloadQueue* queue = nullptr;
    std::string url;
    uint64_t max_bytes = 0;  // its own bound, below the queue's; 0: the queue's
    State state = State::waiting;
    bool taken = false;
    bool dropped = false;  // no longer wanted: stopped, its memory released
    bool read = false;     // its body has been handed over

    // The transfer in flight.
    detail::EasyHandle easy;
    detail::HeaderList request_headers;
    char error_buffer[CURL_ERROR_SIZE] = {};
    detail::HeaderBlocks headers;
    bool connected = false;
    Clock::time_point last_activity{};
    uint64_t range_from = 0;  // the first byte asked for
    Stop stop = Stop::none;
    long status = 0;

    // Across attempts.
    bool headers_passed = false;  // a final response passed the status test
    Body body;
    uint64_t total = 0;     // the whole length announced; 0: none
    std::string validator;  // a strong ETag, or a strong Last-Modified, of the last full response
    bool validator_is_etag = false;
    int attempt = 1;
    Clock::time_point not_before{};
    uint64_t needed = 0;  // what it announced when it did not fit the budget
    std::deque<DownloadNote> notes;
    std::exception_ptr failure;
    uint64_t received_before_failure = 0;

    bool finished() const { return state == State::complete || state == State::failed; }
    bool cancelled() const { return queue->cancelled(); }
    // The most this download may bring.
    uint64_t limit() const {
        const uint64_t queue_max = queue->options_.max_body_bytes;
        return max_bytes != 0 && (queue_max == 0 || max_bytes < queue_max) ? max_bytes : queue_max;
    }

    // Takes the transfer off the multi handle, if it is on it, and frees what it held.
    void end_transfer(CURLM* multi) {
        if (easy) {
            curl_multi_remove_handle(multi, easy.get());
            easy.reset();
        }
        request_headers.reset();
    }
    // What it holds in memory, or will once its announced length has come.
    uint64_t holding() const {
        if (dropped || read || state == State::failed) {
            return 0;
        }
        return std::max<uint64_t>(body.size(), state == State::running ? total : 0);
    }

    void touch() { last_activity = Clock::now(); }

    static size_t on_header(char* data, size_t size, size_t count, void* user) noexcept {
        auto* self = static_cast<Entry*>(user);
        self->touch();
        try {
            if (self->headers.take(std::string_view(data, size * count)) &&
                !self->final_headers()) {
                return 0;  // anything short of the line stops the transfer; `stop` says why
            }
        } catch (...) {
            self->stop = Stop::no_memory;
            return 0;
        }
        return size * count;
    }

    // The final response's header block has ended: the status test, a resumed range checked,
    // the memory for the body. False stops the transfer.
    bool final_headers() {
        status = headers.status;
        if (range_from > 0 && status == 416) {
            stop = Stop::restart;  // the range no longer fits the file: it starts over
            return false;
        }
        if (status >= 400 && status <= 599) {
            stop = Stop::status;
            return false;
        }
        if (range_from > 0) {
            if (status == 206) {
                if (const std::string why = resume_mismatch(); !why.empty()) {
                    started_over(why);
                    return false;
                }
            } else {
                // The server sent the whole file again: no ranges, or the file changed.
                body.clear();
                range_from = 0;
                notes.push_back({.kind = DownloadNote::Kind::restarted,
                                 .attempt = attempt,
                                 .attempts = queue->options_.retries + 1,
                                 .received = 0,
                                 .total = 0,
                                 .resuming = false,
                                 .wait = {},
                                 .reason = {}});
            }
        }
        if (range_from == 0) {
            total = headers.has_content_length ? headers.content_length : 0;
            validator_is_etag = !headers.etag.empty() && !headers.etag.starts_with("W/");
            validator = validator_is_etag ? headers.etag
                        : is_strong_date(headers.last_modified, headers.date)
                            ? headers.last_modified
                            : std::string();
            const uint64_t max = limit();
            if (max != 0 && total > max) {
                stop = Stop::too_large;
                return false;
            }
            if (!taken) {
                const uint64_t others = queue->held_ahead() - holding();
                const uint64_t wanted = total != 0 ? total : body.size();
                if (others + wanted > queue->limits_.memory_budget) {
                    needed = wanted;
                    stop = Stop::over_budget;
                    return false;
                }
            }
        }
        if (total != 0) {
            try {
                body.reserve(static_cast<size_t>(total));
            } catch (const std::bad_alloc&) {
                stop = Stop::no_memory;
                return false;
            }
        }
        long version = 0;
        curl_easy_getinfo(easy.get(), CURLINFO_HTTP_VERSION, &version);
        // Known from the first answer on: the downloads ahead may share its connection now.
        queue->multiplexed_ = version >= CURL_HTTP_VERSION_2_0;
        headers_passed = true;
        return true;
    }

    // Why a partial answer is not the rest of the file whose first part is in hand; empty when it
    // is.
    std::string resume_mismatch() const {
        uint64_t first = 0;
        uint64_t last = 0;
        uint64_t whole = 0;
        if (!parse_content_range(headers.content_range, first, last, whole)) {
            return "no range of a known length";
        }
        if (whole != total) {
            return "a range of a file of " + std::to_string(whole) + " bytes, not " +
                   std::to_string(total);
        }
        if (first != range_from || last + 1 != total) {
            return "bytes " + std::to_string(first) + " to " + std::to_string(last) +
                   " where bytes " + std::to_string(range_from) + " to " +
                   std::to_string(total - 1) + " were asked for";
        }
        if ((validator_is_etag ? headers.etag : headers.last_modified) != validator) {
            return "the range of another version of the file";
        }
        return {};
    }

    // Stops the transfer; it is asked for again from its first byte at once, with a note.
    void started_over(const std::string& why) {
        stop = Stop::restart;
        notes.push_back({.kind = DownloadNote::Kind::started_over,
                         .attempt = attempt,
                         .attempts = queue->options_.retries + 1,
                         .received = body.size(),
                         .total = total,
                         .resuming = false,
                         .wait = {},
                         .reason = why});
    }

    static size_t on_body(char* data, size_t size, size_t count, void* user) noexcept {
        auto* self = static_cast<Entry*>(user);
        self->touch();
        const size_t bytes = size * count;
        if (self->cancelled()) {
            self->stop = Stop::cancelled;
            return 0;
        }
        const uint64_t max = self->limit();
        if (max != 0 && self->body.size() + bytes > max) {
            self->stop = Stop::too_large;
            return 0;
        }
        if (!self->taken && self->total == 0 &&
            self->queue->held_ahead() + bytes > self->queue->limits_.memory_budget) {
            // A body of unknown length ahead of its turn that outgrows the budget waits for it.
            self->needed = std::numeric_limits<uint64_t>::max();
            self->stop = Stop::over_budget;
            return 0;
        }
        try {
            self->body.append(data, bytes);
        } catch (...) {
            self->stop = Stop::no_memory;
            return 0;
        }
        return bytes;
    }

    static int on_connected(void* user, char*, char*, int, int) noexcept {
        auto* self = static_cast<Entry*>(user);
        self->connected = true;
        self->touch();
        return CURL_PREREQFUNC_OK;
    }

    void fail(std::exception_ptr why) {
        state = State::failed;
        failure = std::move(why);
        received_before_failure = body.size();
        body = Body();
    }
    uint64_t received() const {
        return state == State::failed ? received_before_failure : body.size();
    }
};

DownloadQueue::DownloadQueue(const Options& options, QueueLimits limits)
    : options_(options), limits_(limits) {
    detail::global_init();
    multi_ = detail::take_multi();
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error& error) {
        throw Error(std::string("no thread for the downloads: ") + error.what());
    }
}

DownloadQueue::~DownloadQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    curl_multi_wakeup(multi_.get());
    thread_.join();
}

bool DownloadQueue::cancelled() const {
    return options_.cancel && options_.cancel->load();
}

uint64_t DownloadQueue::held_ahead() const {
    uint64_t held = 0;
    for (const auto& entry : entries_) {
        if (!entry->taken) {
            held += entry->holding();
        }
    }
    return held;
}

void DownloadQueue::add(std::string url, uint64_t max_bytes) {
    {
        std::lock_guard lock(mutex_);
        auto entry = std::make_unique<Entry>();
        entry->queue = this;
        entry->url = std::move(url);
        entry->max_bytes = max_bytes;
        entries_.push_back(std::move(entry));
    }
    curl_multi_wakeup(multi_.get());
}

size_t DownloadQueue::take(std::string_view url, const Note& note, uint64_t max_bytes) {
    std::unique_lock lock(mutex_);
    if (broken_) {
        std::rethrow_exception(broken_);
    }
    size_t ticket = 0;
    while (ticket < entries_.size() &&
           (entries_[ticket]->taken || entries_[ticket]->dropped || entries_[ticket]->url != url)) {
        ++ticket;
    }
    if (ticket == entries_.size()) {
        auto entry = std::make_unique<Entry>();
        entry->queue = this;
        entry->url = std::string(url);
        entry->max_bytes = max_bytes;
        entries_.push_back(std::move(entry));
    }
    // What comes before it is past: a download not taken, or taken and left unread, is dropped.
    for (size_t earlier = 0; earlier < ticket; ++earlier) {
        Entry& entry = *entries_[earlier];
        if (!entry.read && !entry.dropped) {
            entry.dropped = true;
            if (entry.state != Entry::State::running) {
                entry.body = Body();
            }
        }
    }
    Entry& entry = *entries_[ticket];
    if (entry.state == Entry::State::failed && !cancelled()) {
        // It failed ahead of its turn, maybe long ago: its turn gets attempts of its own.
        entry.state = Entry::State::waiting;
        entry.failure = nullptr;
        entry.received_before_failure = 0;
        entry.attempt = 1;
        entry.not_before = Clock::now();
        entry.needed = 0;
        entry.total = 0;
        entry.validator.clear();
        entry.headers_passed = false;
        entry.notes.clear();
    }
    entry.taken = true;
    curl_multi_wakeup(multi_.get());
    wait_for(entry, false, {}, note, lock);
    return ticket;
}

long DownloadQueue::status(size_t ticket) {
    std::lock_guard lock(mutex_);
    return entries_.at(ticket)->status;
}

Body DownloadQueue::read_body(size_t ticket, const Response::Progress& progress, const Note& note) {
    std::unique_lock lock(mutex_);
    Entry& entry = *entries_.at(ticket);
    wait_for(entry, true, progress, note, lock);
    entry.read = true;
    return std::move(entry.body);
}

void DownloadQueue::wait_for(Entry& entry, bool whole_body, const Response::Progress& progress,
                             const Note& note, std::unique_lock<std::mutex>& lock) {
    uint64_t reported = std::numeric_limits<uint64_t>::max();
    bool quiet = false;  // nothing changed in the last wait
    while (true) {
        // The caller's callbacks run without the lock: they may take their time.
        while (!entry.notes.empty()) {
            const DownloadNote told = std::move(entry.notes.front());
            entry.notes.pop_front();
            if (note) {
                lock.unlock();
                note(told);
                lock.lock();
            }
        }
        // The last bytes are reported before a failure too: the caller says how far it came. While
        // no byte comes, they are reported again after each quiet wait, so that a caller that
        // shows only some of the reports shows the last bytes of a download that stalls.
        const uint64_t received = entry.received();
        if (whole_body && progress && (received != reported || quiet)) {
            quiet = false;
            reported = received;
            const uint64_t total = entry.total;
            lock.unlock();
            try {
                progress(received, total);
            } catch (...) {
                // Only a report: the download goes on.
            }
            lock.lock();
            continue;  // look again: more may have come meanwhile
        }
        if (cancelled()) {
            throw Cancelled();
        }
        // A body that fails after its headers passed fails the reading of the body: the status
        // test comes first, however quickly the rest follows.
        if (!whole_body && (entry.headers_passed || entry.state == Entry::State::complete)) {
            return;
        }
        if (entry.state == Entry::State::failed) {
            std::rethrow_exception(entry.failure);
        }
        if (whole_body && entry.state == Entry::State::complete) {
            return;
        }
        quiet = changed_.wait_for(lock, milliseconds(100)) == std::cv_status::timeout;
    }
}

void DownloadQueue::start(Entry& entry) {
    entry.easy.reset(curl_easy_init());
    if (!entry.easy) {
        entry.fail(std::make_exception_ptr(Error("Could not initialise the HTTP client")));
        return;
    }
    CURL* easy = entry.easy.get();
    entry.error_buffer[0] = '\0';
    entry.headers = {};
    entry.stop = Entry::Stop::none;
    entry.status = 0;
    entry.connected = false;
    entry.touch();
    try {
        detail::set_up_easy(easy, entry.url, options_, entry.error_buffer);
        if (entry.limit() != options_.max_body_bytes) {
            curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE,
                             static_cast<curl_off_t>(entry.limit()));
        }
        if (entry.body.size() > 0 && !entry.validator.empty() && entry.total != 0) {
            // Only the missing bytes, and only while the file is the one they belong to.
            entry.range_from = entry.body.size();
            const std::string range = std::to_string(entry.range_from) + "-";
            curl_easy_setopt(easy, CURLOPT_RANGE, range.c_str());
            const std::string condition = "If-Range: " + entry.validator;
            entry.request_headers.reset(curl_slist_append(nullptr, condition.c_str()));
            if (!entry.request_headers) {
                throw std::bad_alloc();
            }
            curl_easy_setopt(easy, CURLOPT_HTTPHEADER, entry.request_headers.get());
        } else {
            entry.range_from = 0;
            entry.body.clear();
        }
    } catch (const Error&) {
        entry.end_transfer(multi_.get());
        entry.fail(std::current_exception());
        return;
    } catch (...) {
        entry.end_transfer(multi_.get());
        entry.fail(std::make_exception_ptr(Error("Could not initialise the HTTP client")));
        return;
    }
    // A transfer ahead of its turn waits for the connection that HTTP/2 lets it share.
    curl_easy_setopt(easy, CURLOPT_PIPEWAIT, 1L);
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &entry);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Entry::on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &entry);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Entry::on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &entry);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &Entry::on_connected);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, &entry);
    entry.state = Entry::State::running;
    curl_multi_add_handle(multi_.get(), easy);
}

void DownloadQueue::finish(Entry& entry, int code) {
    const auto result = static_cast<CURLcode>(code);
    if (!entry.easy) {
        return;
    }
    // libcurl's words can quote what a server sent (a redirect's host): shown as text.
    const std::string words = entry.error_buffer[0] != '\0'
                                  ? text::one_line_text(entry.error_buffer)
                                  : curl_easy_strerror(result);
    entry.end_transfer(multi_.get());
    entry.state = Entry::State::waiting;

    auto retry_or_fail = [&](const std::string& reason, bool retryable, std::exception_ptr why) {
        if (!retryable || entry.attempt > options_.retries || entry.cancelled()) {
            entry.fail(entry.cancelled() ? std::make_exception_ptr(Cancelled()) : why);
            return;
        }
        const milliseconds wait = options_.retry_wait * (1 << std::min(entry.attempt - 1, 10));
        ++entry.attempt;
        entry.not_before = Clock::now() + wait;
        if (entry.validator.empty() || entry.total == 0) {
            // Without a strong validator and a length, the bytes in hand cannot be shown to
            // belong to the file a later answer sends: it is fetched whole again.
            entry.body.clear();
        }
        entry.notes.push_back({.kind = DownloadNote::Kind::retrying,
                               .attempt = entry.attempt,
                               .attempts = options_.retries + 1,
                               .received = entry.body.size(),
                               .total = entry.total,
                               .resuming = entry.body.size() > 0,
                               .wait = wait,
                               .reason = reason});
    };

    switch (entry.stop) {
        case Entry::Stop::dropped:
            entry.body = Body();
            return;
        case Entry::Stop::over_budget:
            entry.body = Body();  // its memory too: it waits within the budget
            return;
        case Entry::Stop::restart:
            // The resumed range did not fit: the whole file, at once.
            entry.body = Body();
            entry.validator.clear();
            entry.not_before = Clock::now();
            return;
        case Entry::Stop::cancelled:
            entry.fail(std::make_exception_ptr(Cancelled()));
            return;
        case Entry::Stop::too_large:
            entry.fail(std::make_exception_ptr(TooLarge(entry.limit())));
            return;
        case Entry::Stop::no_memory:
            entry.fail(std::make_exception_ptr(Error("the response is too large for memory")));
            return;
        case Entry::Stop::status: {
            const StatusError error(entry.status);
            retry_or_fail(error.what(), entry.status >= 500, std::make_exception_ptr(error));
            return;
        }
        case Entry::Stop::none:
            break;
    }
    if (result == CURLE_OK) {
        if (entry.total != 0 && entry.body.size() != entry.total) {
            // A body of another length than the one announced is no whole file: it starts over.
            const std::string why = "the body has " + std::to_string(entry.body.size()) +
                                    " bytes of the " + std::to_string(entry.total) + " announced";
            entry.validator.clear();
            retry_or_fail(why, true, std::make_exception_ptr(Error(why)));
            return;
        }
        entry.state = Entry::State::complete;
        return;
    }
    if (result == CURLE_FILESIZE_EXCEEDED) {
        entry.fail(std::make_exception_ptr(TooLarge(entry.limit())));
        return;
    }
    retry_or_fail(words, breaks_off(result), std::make_exception_ptr(Error(words)));
}

void DownloadQueue::start_due() {
    const auto now = Clock::now();
    size_t running = 0;
    for (const auto& entry : entries_) {
        running += entry->state == Entry::State::running ? 1 : 0;
    }
    // One transfer at a time on a connection that cannot carry more (HTTP/1.1): the next one
    // waits for it rather than for a connection of its own.
    const size_t most = multiplexed_ ? limits_.ahead + 1 : 1;
    size_t ahead = 0;
    for (const auto& owned : entries_) {
        Entry& entry = *owned;
        if (running >= most) {
            return;
        }
        if (entry.dropped || entry.state == Entry::State::failed || entry.read) {
            continue;
        }
        if (entry.state == Entry::State::complete) {
            continue;  // held within the memory budget, not counted among those under way
        }
        if (!entry.taken && ahead >= limits_.ahead) {
            return;
        }
        if (entry.state == Entry::State::waiting && entry.not_before <= now) {
            const uint64_t held = held_ahead();
            if (!entry.taken &&
                (held >= limits_.memory_budget ||
                 (entry.needed != 0 && (entry.needed == std::numeric_limits<uint64_t>::max() ||
                                        held + entry.needed > limits_.memory_budget)))) {
                return;  // waits for its turn or for room; nothing after it goes first
            }
            start(entry);
            running += entry.state == Entry::State::running ? 1 : 0;
        }
        if (!entry.taken) {
            ++ahead;
        }
    }
}

void DownloadQueue::run() noexcept {
    CURLM* multi = multi_.get();
    std::unique_lock lock(mutex_);
    try {
        transfer(lock);
    } catch (...) {
        if (!lock.owns_lock()) {
            lock.lock();
        }
        broken_ = std::current_exception();
        for (const auto& entry : entries_) {
            if (!entry->finished()) {
                entry->end_transfer(multi);
                entry->fail(broken_);
            }
        }
        changed_.notify_all();
    }
    for (const auto& entry : entries_) {
        entry->end_transfer(multi);
    }
}

void DownloadQueue::transfer(std::unique_lock<std::mutex>& lock) {
    CURLM* multi = multi_.get();
    while (!stopping_) {
        if (cancelled()) {
            for (const auto& entry : entries_) {
                if (entry->state == Entry::State::running) {
                    entry->stop = Entry::Stop::cancelled;
                    finish(*entry, CURLE_OK);
                } else if (!entry->finished()) {
                    entry->fail(std::make_exception_ptr(Cancelled()));
                }
            }
        }
        for (const auto& entry : entries_) {
            if (entry->dropped && entry->state == Entry::State::running) {
                entry->stop = Entry::Stop::dropped;
                finish(*entry, CURLE_OK);
            }
        }
        start_due();
        int running = 0;
        if (CURLMcode code = curl_multi_perform(multi, &running); code != CURLM_OK) {
            const auto why = std::make_exception_ptr(Error(curl_multi_strerror(code)));
            for (const auto& entry : entries_) {
                if (!entry->finished()) {
                    entry->end_transfer(multi);
                    entry->fail(why);
                }
            }
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE) {
                Entry* entry = nullptr;
                curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &entry);
                if (entry) {
                    finish(*entry, message->data.result);
                }
            }
        }
        // The time-out is for each wait for data, never for the whole transfer.
        const auto now = Clock::now();
        milliseconds wait(200);
        for (const auto& entry : entries_) {
            if (entry->state == Entry::State::running && entry->connected) {
                const auto idle =
                    std::chrono::duration_cast<milliseconds>(now - entry->last_activity);
                if (idle >= options_.timeout) {
                    std::snprintf(entry->error_buffer, sizeof entry->error_buffer,
                                  "Operation timed out: no data received for %lld milliseconds",
                                  static_cast<long long>(options_.timeout.count()));
                    finish(*entry, CURLE_OPERATION_TIMEDOUT);
                } else {
                    wait = std::min(wait, options_.timeout - idle);
                }
            } else if (entry->state == Entry::State::waiting && !entry->dropped &&
                       entry->not_before > now) {
                wait = std::min(wait, std::chrono::duration_cast<milliseconds>(
                                          entry->not_before - now + milliseconds(1)));
            }
        }
        changed_.notify_all();
        wait = std::clamp(wait, milliseconds(1), milliseconds(200));
        lock.unlock();
        curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
        lock.lock();
    }
}

}  // namespace http
