// Encryption of off-site copies in the age format, by the age program (started directly with
// an argument vector, never through a shell): the host holds only the recipients' public keys,
// so it cannot open what it sent; `age -d -i IDENTITY FILE` does.
#pragma once

#include <string>

#include "platform/env.h"

namespace vorlund {

inline constexpr const char* kAgeProgram = "age";

// Encrypts `source` to every recipient of `recipientsFile` (age's format: one a line, '#'
// comments) into `target`, a new owner-only file (one left there is replaced). age reads and
// writes in pieces: nothing is held whole in memory. Ends with a stop request. Throws RunError
// with age's own message; `target` is then removed.
void EncryptForRecipients(platform::Env& env, const std::string& source, const std::string& target,
                          const std::string& recipientsFile);

// Decrypts the age file `source` with the identities of `identityFile` into `target`, a new
// owner-only file. Throws RunError with age's message (a wrong identity, a damaged file);
// `target` is then removed.
void DecryptWithIdentity(platform::Env& env, const std::string& source, const std::string& target,
                         const std::string& identityFile);

}  // namespace vorlund
