// Alerts: telling people when an entry of the daily run failed, by e-mail (SMTP, STARTTLS when
// the server offers it, or smtps://) and by webhook (an HTTP(S) POST of a JSON body), both
// through libcurl. An alert that cannot be sent is written to the error log and the run log;
// it never fails the backup, and each attempt ends within the alert time-out.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "backup/backup_outcome.h"
#include "shell_base/job_context.h"
#include "util/run_error.h"

namespace vorlund {

inline constexpr int kDefaultAlertTimeoutSeconds = 20;
inline constexpr const char* kMsgAlertFailed = "警報傳送失敗:";
// The result of an entry backed up whose off-site copy failed.
inline constexpr const char* kResultOffsiteFailed = "offsite failed";

struct AlertSettings {
    std::string webhook;              // "AlertWebhook": URL of the POST; empty: no webhook
    std::string smtpServer;           // "SmtpServer": host name, or an smtp:// / smtps:// URL
    int smtpPort = 0;                 // "SmtpPort": 0 gives the scheme's port (25, 465 for smtps)
    std::string smtpFrom;             // "SmtpFrom"
    std::vector<std::string> smtpTo;  // "SmtpTo": addresses separated by ";"
    std::string smtpUser;             // "SmtpUser": empty: no authentication
    std::string smtpPassword;         // clear, in memory only; never logged
    int timeoutSeconds = kDefaultAlertTimeoutSeconds;  // "AlertTimeout"
    bool summary = false;                              // "AlertSummary" = "Y"
    std::string host;                                  // this computer's name, in every alert

    bool MailOn() const { return !smtpServer.empty() && !smtpTo.empty(); }
    bool WebhookOn() const { return !webhook.empty(); }
};

// Reads the alert settings from section "Param" of `settings`. The SMTP password comes from
// "SmtpPassword" (the hexadecimal digits of the password scrambled like the list's passwords)
// or, when that is empty, from the first line of the file named by "SmtpPasswordFile", which
// must be readable by its owner only (a file others may read is refused: error log entry, no
// password). Errors reading the settings are logged quietly under "Alerts_LoadSettings".
AlertSettings LoadAlertSettings(const SettingsFile& settings);

// The value to store in "SmtpPassword" for a clear password, and back (empty on bad digits).
std::string ScrambleSmtpPassword(const SettingsFile& settings, const std::string& clearUtf8);
std::string UnscrambleSmtpPassword(const SettingsFile& settings, const std::string& hexDigits);

// Stores a clear password, scrambled, as "SmtpPassword" in section "Param" of `settings`, and
// makes the file owner-only (it now holds a secret). True when the value reads back as
// written; an empty password stores nothing and gives false.
bool StoreSmtpPassword(const SettingsFile& settings, const std::string& clearUtf8);

// One alert: what happened to which entry, when.
struct AlertEvent {
    std::string host;
    std::string type;
    std::string name;
    // "done", "failed", "no engine", "offsite failed", "overdue", "size drop", "drill failed"
    // or "summary"
    std::string result;
    std::string reason;
    std::string time;  // "yyyy-mm-dd hh:mm:ss", local time
};

// The webhook's JSON body: {"host":..,"type":..,"name":..,"result":..,"reason":..,"time":..}.
std::string AlertJson(const AlertEvent& event);

// One delivery: nothing when sent; otherwise why not (never with a password or the webhook's
// path, which may hold a token).
[[nodiscard]] std::optional<RunError> PostWebhook(const AlertSettings& settings,
                                                  const std::string& json);
[[nodiscard]] std::optional<RunError> SendMail(const AlertSettings& settings,
                                               const std::string& subject, const std::string& body);

// Sends the alerts of a run: one per failed entry as it ends, and the day's summary at the end
// of the run when "AlertSummary" is on. Failures to send are logged, never thrown.
class Alerter {
  public:
    Alerter(const JobContext& ctx, AlertSettings settings);

    void OnEntryDone(const BackupOutcome& outcome);
    void OnRunDone(const std::vector<BackupOutcome>& outcomes);
    // A restore drill that failed (result "drill failed"); a clean one sends nothing.
    void OnDrillDone(const BackupOutcome& outcome);
    // One alert for an entry the overdue alarm has just reported: result "overdue", with the
    // run-log row's text as the reason.
    void OnOverdue(const std::string& type, const std::string& name, const std::string& rowText);
    // A verified backup far smaller than the entry's usual size (result "size drop"), with the
    // run-log row's text as the reason.
    void OnSizeDrop(const std::string& type, const std::string& name, const std::string& rowText);
    // The backup list file exists but cannot be read (result "list unreadable"): no entry runs.
    void OnListUnreadable(const std::string& path, const std::string& reason);

    const AlertSettings& Settings() const { return settings_; }

  private:
    void SendEntry(const std::string& type, const std::string& name, const std::string& result,
                   const std::string& reason);
    void Send(const AlertEvent& event, const std::string& subject, const std::string& body);
    // An event of this host, stamped now.
    AlertEvent Event(const std::string& type, const std::string& name, const std::string& result,
                     const std::string& reason) const;

    JobContext ctx_;
    AlertSettings settings_;
};

}  // namespace vorlund
