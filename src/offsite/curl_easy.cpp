#include "offsite/curl_easy.h"

#include <mutex>

namespace vorlund {

void CurlGlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string CurlFailure(CURLcode code, const char* errorBuffer) {
    std::string text =
        errorBuffer && errorBuffer[0] ? std::string(errorBuffer) : curl_easy_strerror(code);
    return text + " (curl " + std::to_string(static_cast<int>(code)) + ")";
}

}  // namespace vorlund
