/*
 * Makes a throwaway key pair with the real age-keygen: one run writes the identity, a second
 * prints its public key, which goes into the recipients file under a comment line. Decrypt writes
 * the ciphertext into the same folder and runs `age -d` with that identity.
 */
#include "support/age_keys.h"

#include <stdexcept>

#include "support/program_run.h"

namespace vorlund::test {

AgeKeys::AgeKeys(const TempDir& dir)
    : identity(dir.File("identity.txt")), recipients(dir.File("recipients.txt")), dir_(dir) {
    const auto made = RunCapturing({"age-keygen", "-o", identity}, dir.File("keygen.out"));
    if (made.status != 0) throw std::runtime_error("age-keygen failed: " + made.out);
    const auto pub = RunCapturing({"age-keygen", "-y", identity}, dir.File("pub.out"));
    if (pub.status != 0) throw std::runtime_error("age-keygen -y failed: " + pub.out);
    WriteBytes(recipients, "# the operator's key\n" + pub.out);
}

std::string AgeKeys::Decrypt(const std::string& encrypted) const {
    WriteBytes(dir_.File("object.age"), encrypted);
    const auto r = RunCapturing(
        {"age", "-d", "-i", identity, "-o", dir_.File("plain"), dir_.File("object.age")},
        dir_.File("age.out"));
    // Returns the failure text instead of throwing, so a test comparing plaintext shows age's
    // message.
    if (r.status != 0) return "age -d failed: " + r.out;
    return ReadBytes(dir_.File("plain"));
}

}  // namespace vorlund::test
