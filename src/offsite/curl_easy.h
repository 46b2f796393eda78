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

// The error buffer's text (or libcurl's text for the code) and the code's number.
std::string CurlFailure(CURLcode code, const char* errorBuffer);

}  // namespace vorlund
