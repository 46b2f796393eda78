// What every libcurl transfer of the program shares: the library set up once per process,
// easy handles and header lists that free themselves, and a failure's text.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>

#include "offsite/offsite_settings.h"
#include "platform/env.h"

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

// Where a transfer learns of a stop request (SIGTERM, SIGINT): the environment it asks, and
// whether it goes on despite one (the clean-up after a stop).
struct StopCheck {
    platform::Env& env;
    bool despiteStop = false;
};

// What every transfer of an off-site copy shares: it connects within 30 s, fails when it moves
// less than a byte a second for the limits' stall time, sends no faster than their rate, ends
// after `timeoutMs` when that is not 0, ends at once on a stop request that `*stop` tells of,
// keeps libcurl's reason in `errorBuffer` (CURL_ERROR_SIZE bytes) and raises no signals.
void SetTransferLimits(CURL* h, const TransferLimits& limits, long timeoutMs, StopCheck* stop,
                       char* errorBuffer);

inline constexpr const char* kTimeLimitReached = "stopped by the time limit (OffsiteTimeLimit)";

// The end of the time one object's upload may take ("OffsiteTimeLimit"), on the program's clock
// so that its waits between tries count; none when the limit is 0.
class UploadDeadline {
  public:
    explicit UploadDeadline(long long limitMs);
    bool Passed() const;
    // The milliseconds left for the next request of `what` (0 when there is no limit); throws
    // RunError "<what>: stopped by the time limit (OffsiteTimeLimit)" once none are left.
    long RemainingMs(const std::string& what) const;

  private:
    long long endMs_ = 0;  // 0: no limit
};

// Holds `slot` at a fresh deadline of `limitMs` while one object goes up.
class DeadlineScope {
  public:
    DeadlineScope(std::optional<UploadDeadline>& slot, long long limitMs) : slot_(slot) {
        slot_.emplace(limitMs);
    }
    ~DeadlineScope() { slot_.reset(); }
    DeadlineScope(const DeadlineScope&) = delete;
    DeadlineScope& operator=(const DeadlineScope&) = delete;

  private:
    std::optional<UploadDeadline>& slot_;
};

// The error buffer's text (or libcurl's text for the code) and the code's number.
std::string CurlFailure(CURLcode code, const char* errorBuffer);

}  // namespace vorlund
