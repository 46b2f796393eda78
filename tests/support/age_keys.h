// A throwaway age key pair made by the real age-keygen, and the real `age -d` with it.
#pragma once

#include <string>

#include "support/temp_dir.h"

namespace vorlund::test {

class AgeKeys {
  public:
    // Makes the identity file and the recipients file (its public key) in `dir`; throws
    // std::runtime_error when age-keygen is missing or fails.
    explicit AgeKeys(const TempDir& dir);
    // The bytes `age -d -i IDENTITY` gives for `encrypted`, or "age -d failed: ..." with why.
    std::string Decrypt(const std::string& encrypted) const;

    std::string identity, recipients;

  private:
    const TempDir& dir_;
};

}  // namespace vorlund::test
