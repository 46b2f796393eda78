// What every libcurl transfer of the program shares: the library set up once per process,
// easy handles and header lists that free themselves, and a failure's text.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

namespace vorlund {

// Sets libcurl up once (thread-safe); call before the first easy handle.
void CurlGlobalInit();

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// What every transfer of an off-site copy shares: it connects within 30 s, fails when it moves
// less than a byte a second for `stallSeconds`, ends at once on a stop request (SIGTERM, SIGINT)
// unless `*despiteStop` is set (the clean-up after a stop), keeps libcurl's reason in
// `errorBuffer` (CURL_ERROR_SIZE bytes) and raises no signals.
void SetTransferLimits(CURL* h, long stallSeconds, bool* despiteStop, char* errorBuffer);

// The error buffer's text (or libcurl's text for the code) and the code's number.
std::string CurlFailure(CURLcode code, const char* errorBuffer);

}  // namespace vorlund
