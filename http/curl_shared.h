#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "http/http_client.h"

// What the single requests and the download queue share: libcurl's set-up, the idle multi
// handles that keep connections open between transfers, and the reading of header blocks.
namespace http::detail {

void global_init();

// Owners of libcurl's handles, each freed the one way libcurl asks for.
struct EasyCleanup {
    void operator()(CURL* easy) const noexcept { curl_easy_cleanup(easy); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;

struct HeaderListFree {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListFree>;

// A multi handle between transfers, with the connections of its last transfers still open, so
// that the next transfer to the same server skips the TCP and TLS handshakes. One thread at a
// time uses a handle.
struct MultiPutBack {
    void operator()(CURLM* multi) const noexcept;
};
using PooledMulti = std::unique_ptr<CURLM, MultiPutBack>;
// Throws Error when libcurl cannot make one.
PooledMulti take_multi();

// Sets up a GET of url as options say: verified HTTPS only, redirects followed, the connection
// time-out, the body limit. error_buffer must outlive the handle. Throws Error.
void set_up_easy(CURL* easy, std::string_view url, const Options& options, char* error_buffer);

// "the response is larger than the limit of 16 MiB"
std::string too_large(uint64_t limit);

// The header blocks of one transfer, line by line: interim answers (1xx) and redirects that are
// followed are passed over, and the final block's status and fields are kept.
struct HeaderBlocks {
    long status = 0;         // of the block being received
    bool redirects = false;  // that block has a Location that libcurl follows
    bool done = false;       // the final block has ended: what follows is its body
    uint64_t content_length = 0;
    bool has_content_length = false;
    std::string etag;
    std::string last_modified;
    std::string content_range;
    std::string date;

    // Takes one header line; returns true when it ended the final block.
    bool take(std::string_view line);
};

}  // namespace http::detail
