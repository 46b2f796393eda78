// Sets (or removes) an environment variable for the life of the object and puts the old value
// back. The code-page cache is reset both ways, since VORLUND_CODEPAGE is read once.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace vorlund::test {

class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
        platform::ResetCodePageCache();
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
        platform::ResetCodePageCache();
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace vorlund::test
