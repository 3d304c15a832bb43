/*
 * Binds six libcurl functions at run time through dlopen and dlsym. FETCH_CurlApi runs Load once
 * under pthread_once and returns the pointer Load left behind, so after a failed load later calls
 * get null again without another attempt.
 */
#include "fetch/curl_api.h"

#include <dlfcn.h>
#include <pthread.h>

#include "base/log.h"

namespace {

CURL_API_S g_stApi;
const CURL_API_S *g_pstApi = nullptr;
pthread_once_t g_Once = PTHREAD_ONCE_INIT;

template <typename F>
bool Resolve(void *pLib, const char *pszName, F *ppf)
{
    void *p = dlsym(pLib, pszName);
    *ppf = reinterpret_cast<F>(p);
    return p != nullptr;
}

void Load()
{
    // Kept loaded for the rest of the process.
    void *pLib = dlopen(FETCH_CURL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (pLib == nullptr) {
        const char *pszErr = dlerror();
        ULOG_ECHO(LOG_MOD_UPDATE, "load %s failed: %s\n", FETCH_CURL_LIBRARY, pszErr != nullptr ? pszErr : "");
        return;
    }
    if (!Resolve(pLib, "curl_easy_init", &g_stApi.pfEasyInit) ||
        !Resolve(pLib, "curl_easy_setopt", &g_stApi.pfEasySetopt) ||
        !Resolve(pLib, "curl_easy_perform", &g_stApi.pfEasyPerform) ||
        !Resolve(pLib, "curl_easy_getinfo", &g_stApi.pfEasyGetinfo) ||
        !Resolve(pLib, "curl_easy_cleanup", &g_stApi.pfEasyCleanup) ||
        !Resolve(pLib, "curl_easy_strerror", &g_stApi.pfEasyStrerror)) {
        ULOG_ECHO(LOG_MOD_UPDATE, "load %s failed: easy interface incomplete\n", FETCH_CURL_LIBRARY);
        return;
    }
    // Published last, after all six lookups succeeded: a partly filled table stays hidden, and
    // callers need just one null check.
    g_pstApi = &g_stApi;
}

}  // namespace

const CURL_API_S *FETCH_CurlApi()
{
    pthread_once(&g_Once, Load);
    return g_pstApi;
}
