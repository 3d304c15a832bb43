// Sets the time zone of the test process for one scope (TZ, then tzset),
// so local-time formatting is checked without touching any clock.
#pragma once
#include <cstdlib>
#include <ctime>
#include <string>

class ScopedTz {
public:
    explicit ScopedTz(const char *pszTz)
    {
        const char *pszOld = getenv("TZ");
        m_bHad = (pszOld != nullptr);
        if (m_bHad) {
            m_old = pszOld;
        }
        setenv("TZ", pszTz, 1);
        tzset();
    }
    ~ScopedTz()
    {
        if (m_bHad) {
            setenv("TZ", m_old.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    ScopedTz(const ScopedTz &) = delete;
    ScopedTz &operator=(const ScopedTz &) = delete;

private:
    bool m_bHad = false;
    std::string m_old;
};
