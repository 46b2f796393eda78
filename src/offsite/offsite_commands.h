// The command-line side of the off-site copies: what each target holds of this host, and one
// copy brought back, checked against its day's manifest and decrypted. Each works through the
// environment it is given.
#pragma once

#include <ostream>
#include <string>

#include "offsite/offsite_run.h"
#include "offsite/offsite_settings.h"

namespace vorlund {

// vorlund --offsite-list: for each target a line "target URL", then one line per object of this
// host, "DAY<TAB>NAME<TAB>SIZE", oldest day first. Returns 1 when no target is set, the
// settings are unusable or a target could not be listed (said on `err`), else 0.
int OffsiteListCommand(platform::Env& env, const OffsiteSettings& settings, std::ostream& out,
                       std::ostream& err,
                       const OffsiteRun::StoreMaker& makeStore = &MakeObjectStore);

// vorlund --offsite-get DAY/NAME --to FILE [--identity FILE]: the first target whose manifest
// of DAY lists NAME gives the object; it is downloaded beside FILE, its size and SHA-256 compared
// with the manifest's line, and then, with an identity, decrypted by age into FILE, or else
// renamed to FILE. FILE must not exist yet. Returns 0, or 1 on any failure or mismatch (said on
// `err`; nothing is left at FILE).
int OffsiteGetCommand(platform::Env& env, const OffsiteSettings& settings,
                      const std::string& dayAndName, const std::string& to,
                      const std::string& identity, std::ostream& out, std::ostream& err,
                      const OffsiteRun::StoreMaker& makeStore = &MakeObjectStore);

// vorlund --verify --offsite: on every target, every day folder of this host is checked against
// its manifest: each line's object must be there with the recorded size, and its bytes (read
// through, kept nowhere) must have the recorded SHA-256; an object no line names, and a day
// without its manifest, fail too. One line per copy, as --verify prints them,
// "<where>\tOK\tsize and SHA-256 as in MANIFEST.tsv" or "<where>\tFAILED\t<why>" (a target
// that cannot be read is one failure under its URL), then "vorlund: N of M off-site copies
// verified". Returns the number of failures.
int VerifyOffsiteCopies(platform::Env& env, const OffsiteSettings& settings, std::ostream& out,
                        const OffsiteRun::StoreMaker& makeStore = &MakeObjectStore);

// The command around VerifyOffsiteCopies: 0 when every copy passed, else 1 (also when no target
// is set or the settings are unusable, said on `err`).
int VerifyOffsiteCommand(platform::Env& env, const OffsiteSettings& settings, std::ostream& out,
                         std::ostream& err,
                         const OffsiteRun::StoreMaker& makeStore = &MakeObjectStore);

}  // namespace vorlund
