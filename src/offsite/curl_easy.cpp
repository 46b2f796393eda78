/*
 * Shared libcurl setup for off-site transfers: one-time library initialisation, the options every
 * easy handle gets and a per-object deadline on the program clock. The options are connect and
 * overall timeouts, stall detection, a send-rate cap and a progress callback that aborts on a stop
 * request. Callers apply SetTransferLimits to a handle, take each request's timeout from
 * UploadDeadline::RemainingMs and format errors with CurlFailure.
 */
#include "offsite/curl_easy.h"

#include <algorithm>
#include <mutex>

#include "util/clock.h"
#include "util/run_error.h"

namespace vorlund {

void CurlGlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

namespace {
int StopOnRequest(void* check, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const StopCheck& stop = *static_cast<const StopCheck*>(check);
    // A non-zero return makes libcurl abort the transfer; despiteStop keeps clean-up transfers
    // running after a stop.
    return stop.despiteStop || !stop.env.StopRequested() ? 0 : 1;
}
}  // namespace

void SetTransferLimits(CURL* h, const TransferLimits& limits, long timeoutMs, StopCheck* stop,
                       char* errorBuffer) {
    // Without this, libcurl may use signals for its timeouts, which is unsafe in a threaded
    // process.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, limits.stallSeconds);
    if (limits.maxSendBytesPerSecond > 0)
        curl_easy_setopt(h, CURLOPT_MAX_SEND_SPEED_LARGE,
                         static_cast<curl_off_t>(limits.maxSendBytesPerSecond));
    if (timeoutMs > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeoutMs);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
    // The transfer-info callback is only called while progress is enabled; `stop` and
    // `errorBuffer` must outlive the transfer.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &StopOnRequest);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, stop);
}

namespace {
long long ClockMs() {
    const LocalTime now = GetClock().Now();
    return EpochSeconds(now) * 1000 + now.millisecond;
}
}  // namespace

UploadDeadline::UploadDeadline(long long limitMs) : endMs_(limitMs > 0 ? ClockMs() + limitMs : 0) {}

bool UploadDeadline::Passed() const { return endMs_ != 0 && ClockMs() >= endMs_; }

// Returns 0 only when there is no limit, because any spent deadline throws. SetTransferLimits also
// reads 0 as no timeout. The result is capped so that it fits a long even where long is 32 bits.
long UploadDeadline::RemainingMs(const std::string& what) const {
    if (endMs_ == 0) return 0;
    const long long left = endMs_ - ClockMs();
    if (left <= 0) throw RunError(kErrPathFileAccess, what + ": " + kTimeLimitReached);
    return static_cast<long>(std::min<long long>(left, 0x7fffffffLL));
}

std::string CurlFailure(CURLcode code, const char* errorBuffer) {
    // An empty error buffer falls back to libcurl's generic text, giving, for example, "<text>
    // (curl 7)".
    std::string text =
        errorBuffer && errorBuffer[0] ? std::string(errorBuffer) : curl_easy_strerror(code);
    return text + " (curl " + std::to_string(static_cast<int>(code)) + ")";
}

}  // namespace vorlund
