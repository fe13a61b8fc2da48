/*
 * Sets or removes one variable on either platform; ScopedEnvironment saves any prior value on
 * construction and restores it, or removes the variable, on destruction.
 */
#include "tests/support/environment.h"

#include <cstdlib>

void SetEnvironmentValue(const char* name, const char* value) {
#ifdef _WIN32
    // The C runtime's copy and the process's own (GetEnvironmentVariableW) both change.
    _putenv_s(name, value != nullptr ? value : "");
#else
    if (value != nullptr) {
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
#endif
}

ScopedEnvironment::ScopedEnvironment(const char* name, const char* value) : m_name(name) {
    // The value is copied at once, since setenv may invalidate getenv's pointer.
    if (const char* old = std::getenv(name)) {
        m_had = true;
        m_old = old;
    }
    SetEnvironmentValue(name, value);
}

ScopedEnvironment::~ScopedEnvironment() {
    SetEnvironmentValue(m_name.c_str(), m_had ? m_old.c_str() : nullptr);
}
