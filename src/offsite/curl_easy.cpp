#include "offsite/curl_easy.h"

#include <mutex>

#include "platform/platform.h"

namespace vorlund {

void CurlGlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

namespace {
int StopOnRequest(void* despiteStop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return *static_cast<bool*>(despiteStop) || !platform::StopRequested() ? 0 : 1;
}
}  // namespace

void SetTransferLimits(CURL* h, long stallSeconds, bool* despiteStop, char* errorBuffer) {
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, stallSeconds);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &StopOnRequest);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, despiteStop);
}

std::string CurlFailure(CURLcode code, const char* errorBuffer) {
    std::string text =
        errorBuffer && errorBuffer[0] ? std::string(errorBuffer) : curl_easy_strerror(code);
    return text + " (curl " + std::to_string(static_cast<int>(code)) + ")";
}

}  // namespace vorlund
