// Calls the fetch, head and version functions one at a time inside the
// sandbox, where their fixed paths are safe to use:
//   fetchprobe [-log] NAME ARGS...
// -log opens /var/log/update.log first. Prints what the call returned and
// "ret=N", and exits 0.
#include "sandbox/probe/probe_main.h"
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/log.h"
#include "base/request.h"
#include "base/text.h"
#include "fetch/bounds.h"
#include "fetch/fetch.h"
#include "fetch/fetch_http.h"
#include "fetch/retry.h"
#include "fetch/transfer.h"
#include "flash/board.h"
#include "package/digest.h"
#include "package/fetch_sums.h"
#include "package/head.h"
#include "package/integrity.h"
#include "version/version.h"

namespace {

uint16_t Num(const char *psz)
{
    return static_cast<uint16_t>(strtoul(psz != nullptr ? psz : "0", nullptr, 0));
}

void PrintHex(const char *pszName, const char *p, size_t n)
{
    printf("%s=", pszName);
    for (size_t i = 0; i < n; i++) {
        printf("%02x", static_cast<unsigned char>(p[i]));
    }
    printf("\n");
}

int Run(const std::string &name, int argc, char **argv)
{
    auto arg = [&](int i) -> const char * { return (i < argc) ? argv[i] : ""; };
    if (name == "getbin") {  // TRANS REMOTE USER PASS REMOTEFILE URL
        return UPDATE_GetBinFile(Num(arg(0)), arg(1), arg(2), arg(3), arg(4), arg(5));
    }
    if (name == "httpretry") {  // URL FIRST_WAIT MAX_WAIT OUTAGE CONNECT_TIMEOUT: the download with retries on
        FETCH_RETRY_S stRetry = {true, Num(arg(1)), Num(arg(2)), Num(arg(3)), static_cast<long>(Num(arg(4)))};
        return FETCH_HttpGetWith(arg(0), &stRetry, FETCH_BuildFloor(), FETCH_PackageLimit());
    }
    if (name == "httpbound") {  // URL WINDOW BYTES_PER_S LIMIT: this build's retry policy, another floor and limit
        FETCH_FLOOR_S stFloor = {Num(arg(1)), Num(arg(2))};
        return FETCH_HttpGetWith(arg(0), FETCH_BuildRetry(), &stFloor, strtoull(arg(3), nullptr, 0));
    }
    if (name == "httpsums") {  // URL [FIRST_WAIT MAX_WAIT OUTAGE]: the download counted on the way, retries on
        static FETCH_RETRY_S s_stRetry;                        // when waits are given; then the sums it left for
        s_stRetry = {argc > 1, Num(arg(1)), Num(arg(2)), Num(arg(3)), 5};  // the checks, and those of a read
        static std::string s_sUrl;
        s_sUrl = arg(0);
        int r = PKG_CountWhile(
            [](void *) { return FETCH_HttpGetWith(s_sUrl.c_str(), &s_stRetry, FETCH_BuildFloor(), FETCH_PackageLimit()); },
            nullptr);
        PKG_SUMS_S stKnown;
        PKG_SUMS_S stRead;
        if (PKG_KnownSumsOf(UPDATE_PACKAGE_PATH, &stKnown)) {
            printf("known=%08x ", stKnown.ulCrc);
            PrintHex("", reinterpret_cast<const char *>(stKnown.aucDigest), 32);
            PrintHex("knownordered", reinterpret_cast<const char *>(stKnown.aucOrdered), 32);
        } else {
            printf("known=none\n");
        }
        int fd = open(UPDATE_PACKAGE_PATH, O_RDONLY);
        if (fd >= 0 && PKG_CountSums(fd, true, true, true, &stRead) == 0) {
            printf("read=%08x ", stRead.ulCrc);
            PrintHex("", reinterpret_cast<const char *>(stRead.aucDigest), 32);
            PrintHex("readordered", reinterpret_cast<const char *>(stRead.aucOrdered), 32);
        }
        if (fd >= 0) {
            close(fd);
        }
        return r;
    }
    if (name == "shell") {  // TRANS REMOTE USER PASS REMOTEFILE FRAME LIMIT: tftp or ftpget with another policy
        FETCH_SHELL_POLICY_S stPolicy = {Num(arg(5)) != 0, strtoull(arg(6), nullptr, 0)};
        return FETCH_GetByShell(Num(arg(0)), arg(1), arg(2), arg(3), arg(4), &stPolicy);
    }
    if (name == "head") {  // TRANS CHECK TYPE REMOTE USER PASS REMOTEFILE URL
        char szHead[257];
        char szCompat[1281];
        char szDig[33];
        memset(szDig, 0, sizeof(szDig));
        int r = UPDATE_GetImageHead(Num(arg(0)), Num(arg(1)), Num(arg(2)), arg(3), arg(4), arg(5), arg(6), arg(7),
                                    szHead, szCompat, szDig);
        if (r == 0) {
            printf("headlen=%zu\nhead=[%s]\ncompat=[%s]\n", strlen(szHead), szHead, szCompat);
            PrintHex("digest", szDig, sizeof(szDig));
        }
        return r;
    }
    if (name == "valid") {  // FORCE CHECK TYPE PACKAGE
        char szHead[257] = "";
        char szCompat[1281] = "";
        FILE *fp = fopen(arg(3), "rb");
        if (fp == nullptr) {
            return -1000;
        }
        size_t n = fread(szHead, 1, 256, fp);
        n += fread(szCompat, 1, 1280, fp);
        (void)n;
        fclose(fp);
        uint32_t ulCrc = 0;
        int r = UPDATE_CheckUpdateValid(Num(arg(0)), Num(arg(1)), Num(arg(2)), szHead, szCompat, &ulCrc);
        const VERSION_INFO_S &v = g_stVersionInfo;
        printf("crc=%u\nhead=[%s]\nlocalinn=[%s]\nlocalpub=[%s]\nlocalnew=[%s]\nimagepub=[%s]\nkey=[%s]\nflag=[%s]\n",
               ulCrc, szHead, v.szLocalInnVer, v.szLocalPubVer, v.szLocalNewVer, v.szImagePubVer, v.szKeyText,
               v.szEncryptFlag);
        printf("copymodel=%d\n", UPDATE_NeedCopyModel());
        return r;
    }
    if (name == "curver") {
        char szPub[128] = "Unknown";
        char szNew[128] = "Unknown";
        char szInn[128] = "Unknown";
        char szDate[11] = "date";
        char szTime[9] = "time";
        int r = UPDATE_GetCurrentVersion(szPub, szNew, szInn, szDate, szTime);
        printf("pub=[%s]\nnew=[%s]\ninn=[%s]\ndate=[%s]\ntime=[%s]\n", szPub, szNew, szInn, szDate, szTime);
        return r;
    }
    if (name == "loadimage") {  // TYPE TRANS PATHFLAG PATH REMOTE USER PASS
        UPDATE_REQ_S stReq;
        memset(&stReq, 0, sizeof(stReq));
        stReq.UpdateType = Num(arg(0));
        stReq.TransType = Num(arg(1));
        stReq.PathFlag = Num(arg(2));
        stReq.DebugFlag = 1;
        COMM_StrCopy(stReq.Path, sizeof(stReq.Path), arg(3));
        COMM_StrCopy(stReq.Remote, sizeof(stReq.Remote), arg(4));
        COMM_StrCopy(stReq.User, sizeof(stReq.User), arg(5));
        COMM_StrCopy(stReq.Password, sizeof(stReq.Password), arg(6));
        return UPDATE_LoadImageFile(&stReq);
    }
    fprintf(stderr, "fetchprobe: unknown function %s\n", name.c_str());
    return -1000;
}

}  // namespace

int main(int argc, char **argv)
{
    return PROBE_Main(argc, argv, "fetchprobe", Run);
}
