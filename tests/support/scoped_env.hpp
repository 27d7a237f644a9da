#pragma once
// Environment variables set for a scope and put back as they were, also when
// an assertion ends the test early.
#include <time.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace quill::testing {

// Sets (or, with nothing, removes) an environment variable for a scope.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str())) old_ = old;
        if (value) ::setenv(name_.c_str(), value->c_str(), 1);
        else ::unsetenv(name_.c_str());
    }
    ~ScopedEnv() {
        if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
        else ::unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// The local time zone for a scope: TZ set and the C library told, both when
// it is set and when the earlier zone comes back.
class ScopedZone {
public:
    explicit ScopedZone(std::optional<std::string> zone) : tz_("TZ", std::move(zone)) { ::tzset(); }

private:
    // Destroyed last, after TZ is put back.
    struct ReadZone {
        ~ReadZone() { ::tzset(); }
    } read_;
    ScopedEnv tz_;
};

}  // namespace quill::testing
