// Environment variables set for one scope of a test and put back afterwards, on either system:
// the platform reads its places (the temporary directory, the settings directories) from them.
#pragma once

#include <string>

// Sets `name` to `value`, or removes it for null. Windows knows no empty value: there "" removes
// the variable too.
void SetEnvironmentValue(const char* name, const char* value);

class ScopedEnvironment {
  public:
    ScopedEnvironment(const char* name, const char* value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    std::string m_name;
    bool m_had = false;
    std::string m_old;
};
