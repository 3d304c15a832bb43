// Package fetch over HTTP with libcurl against lighttpd and the
// fault-injecting server, inside the sandbox.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "sandbox/fetch_sandbox.h"

namespace {

const char *const kSetup =
    "mkdir -p /srv/www\n"
    "head -c 2000000 /dev/urandom > /srv/www/Program.bin\n"
    "head -c 10239 /dev/urandom > /srv/www/small.bin\n"
    "head -c 10240 /dev/urandom > /srv/www/edge.bin\n"
    "cat > /etc/lighttpd.conf <<'CONF'\n"
    "server.document-root = \"/srv/www\"\n"
    "server.bind = \"127.0.0.1\"\n"
    "server.port = 8081\n"
    "server.errorlog = \"/out/lighttpd.err\"\n"
    "mimetype.assign = (\".bin\" => \"application/octet-stream\")\n"
    "CONF\n"
    "lighttpd -D -f /etc/lighttpd.conf &\n"
    "faulthttpd -p 8080 -d /srv/www -l /out/req.log &\n";

// Runs one fetch per case in one sandbox; the output of each case follows
// its "== NAME" line and ends with the files left in /tmp.
std::map<std::string, std::string> RunCases(const std::vector<std::pair<std::string, std::string>> &cases,
                                            SandboxRun *pRun, int timeout = 120)
{
    std::string script = std::string(kSetup) + WaitPort(8080) + WaitPort(8081);
    for (const auto &c : cases) {
        script += "echo '== " + c.first + "'\nrm -f /tmp/Program.bin /tmp/download_stat.log\n" + c.second +
                  "\necho; echo \"files: $(cd /tmp && ls | tr '\\n' ' ')\"\n"
                  "echo \"stat: $(cat /tmp/download_stat.log 2>/dev/null)\"\n"
                  "if cmp -s /tmp/Program.bin /srv/www/Program.bin; then echo whole; fi\n";
    }
    script += "cp /var/log/update.log /out/log\n";
    *pRun = RunInSandbox(script, FetchOptions(timeout));
    std::map<std::string, std::string> out;
    std::string::size_type pos = 0;
    while ((pos = pRun->out.find("== ", pos)) != std::string::npos) {
        std::string::size_type eol = pRun->out.find('\n', pos);
        std::string::size_type next = pRun->out.find("\n== ", eol);
        out[pRun->out.substr(pos + 3, eol - pos - 3)] =
            pRun->out.substr(eol + 1, (next == std::string::npos ? pRun->out.size() : next + 1) - eol - 1);
        pos = eol;
    }
    return out;
}

std::string Get(const std::string &url)
{
    return "fetchprobe -log getbin 5 '' '' '' /tmp/Program.bin \"" + url + "\"";
}

const char *const kTail = "download version failed.\nGet remote bin file failed.\n";

TEST(FetchHttp, ResultsByServerBehaviour)
{
    SandboxRun r;
    auto out = RunCases(
        {
            {"lighttpd", Get("http://127.0.0.1:8081/Program.bin")},
            {"missing", Get("http://127.0.0.1:8081/nothere.bin")},
            {"small", Get("http://127.0.0.1:8081/small.bin")},
            {"edge", Get("http://127.0.0.1:8081/edge.bin")},
            {"nolength", Get("http://127.0.0.1:8080/nolength/Program.bin")},
            {"cut", Get("http://127.0.0.1:8080/cut/1048576/Program.bin")},
            {"short", Get("http://127.0.0.1:8080/short/5000/Program.bin")},
            {"redirect3", Get("http://127.0.0.1:8080/redirect/3/Program.bin")},
            {"redirect4", Get("http://127.0.0.1:8080/redirect/4/Program.bin")},
            {"refused", Get("http://127.0.0.1:8099/Program.bin")},
            {"unresolved", Get("http://nvr-no-such-host.invalid/Program.bin")},
            {"present", "echo old > /tmp/Program.bin; " + Get("http://127.0.0.1:8080/present/Program.bin") +
                            "; cat /tmp/Program.bin"},
            // x';touch${IFS}/tmp/m1;'$(touch${IFS}/tmp/m2)`touch${IFS}/tmp/m3`
            {"shellchars", Get("http://127.0.0.1:8080/x';touch\\${IFS}/tmp/m1;'\\$(touch\\${IFS}/tmp/m2)"
                               "\\`touch\\${IFS}/tmp/m3\\`")},
        },
        &r);
    ASSERT_EQ(13u, out.size()) << r.out << r.err;

    EXPECT_EQ("0", Ret(out["lighttpd"])) << out["lighttpd"];
    EXPECT_TRUE(SandboxHas(out["lighttpd"], "whole\n")) << out["lighttpd"];
    EXPECT_TRUE(SandboxHas(out["lighttpd"], "stat: Stat:0,")) << out["lighttpd"];
    EXPECT_FALSE(SandboxHas(out["lighttpd"], "Http breakpoint")) << out["lighttpd"];

    // A 404 page is no package: too small, failed with 2.
    EXPECT_EQ("2", Ret(out["missing"])) << out["missing"];
    EXPECT_TRUE(SandboxHas(out["missing"], "Http breakpoint transmission fails. err is 0/404\n")) << out["missing"];
    EXPECT_TRUE(SandboxHas(out["missing"], std::string("File too small, maybe no file on website.") + kTail))
        << out["missing"];

    EXPECT_EQ("2", Ret(out["small"])) << out["small"];
    EXPECT_EQ("0", Ret(out["edge"])) << out["edge"];

    // No Content-Length: the size check fails although every byte came.
    EXPECT_EQ("2", Ret(out["nolength"])) << out["nolength"];
    EXPECT_TRUE(SandboxHas(out["nolength"], "File too small, maybe no file on website.")) << out["nolength"];

    // A connection closed early is not a stall: no resume, result 4, the
    // partial package and the status file removed.
    for (const char *name : {"cut", "short"}) {
        const std::string &o = out[name];
        EXPECT_EQ("4", Ret(o)) << name << "\n" << o;
        EXPECT_TRUE(SandboxHas(o, "Http breakpoint transmission fails. err is 18/200\n")) << o;
        EXPECT_TRUE(SandboxHas(o, std::string("Fail to call curl_easy_perform, err:18") + kTail)) << o;
        EXPECT_FALSE(SandboxHas(o, "Program.bin ")) << o;
        EXPECT_FALSE(SandboxHas(o, "download_stat.log ")) << o;
    }

    EXPECT_EQ("0", Ret(out["redirect3"])) << out["redirect3"];
    EXPECT_TRUE(SandboxHas(out["redirect3"], "whole\n")) << out["redirect3"];
    EXPECT_EQ("4", Ret(out["redirect4"])) << out["redirect4"];
    EXPECT_TRUE(SandboxHas(out["redirect4"], "Fail to call curl_easy_perform, err:47")) << out["redirect4"];

    // A package already in /tmp is taken without asking the server.
    EXPECT_TRUE(SandboxHas(out["present"], "ret=0\nold\n")) << out["present"];
    std::string req = r.OutFile("req.log");
    EXPECT_FALSE(SandboxHas(req, "/present/")) << req;
    EXPECT_TRUE(SandboxHas(req, "GET /redirect/0/Program.bin")) << req;
    EXPECT_FALSE(SandboxHas(req, "/redirect/4/Program.bin -1\nGET /redirect/0/")) << req;

    // The URL never meets a shell; the server saw it as it was.
    EXPECT_EQ("2", Ret(out["shellchars"])) << out["shellchars"];
    EXPECT_TRUE(SandboxHas(req, "GET /x';touch${IFS}/tmp/m1;'$(touch${IFS}/tmp/m2)`touch${IFS}/tmp/m3` -1\n")) << req;
    EXPECT_FALSE(SandboxHas(out["shellchars"], "m1 ")) << out["shellchars"];
    EXPECT_FALSE(SandboxHas(out["shellchars"], "m2 ")) << out["shellchars"];
    EXPECT_FALSE(SandboxHas(out["shellchars"], "m3 ")) << out["shellchars"];

    // Nothing listens, no name server answers: curl's codes on the console,
    // its words in the log alone, after the line they explain.
    EXPECT_EQ("4", Ret(out["refused"])) << out["refused"];
    EXPECT_TRUE(SandboxHas(out["refused"], "Http breakpoint transmission fails. err is 7/0\n")) << out["refused"];
    EXPECT_EQ("4", Ret(out["unresolved"])) << out["unresolved"];
    EXPECT_TRUE(SandboxHas(out["unresolved"], "Http breakpoint transmission fails. err is 6/0\n")) << out["unresolved"];
    for (const auto &o : out) {
        EXPECT_FALSE(SandboxHas(o.second, "cause:")) << o.first << "\n" << o.second;
    }

    std::string log = r.OutFile("log");
    EXPECT_TRUE(SandboxHas(log, "]Fail to call curl_easy_perform, err:47\n")) << log;
    EXPECT_TRUE(SandboxHas(log, "]File too small, maybe no file on website.\n")) << log;
    EXPECT_TRUE(SandboxHas(log, "]Http breakpoint transmission fails. err is 7/0\n")) << log;
    EXPECT_TRUE(SandboxHas(log, "]cause: curl error 7: Couldn't connect to server (Connection refused)\n")) << log;
    EXPECT_TRUE(SandboxHas(log, "]cause: curl error 6: Couldn't resolve host name\n")) << log;
    EXPECT_TRUE(SandboxHas(log, "]cause: curl error 18: Transferred a partial file\n")) << log;
    EXPECT_TRUE(SandboxHas(log, "]cause: curl error 47: Number of redirects hit maximum amount\n")) << log;
    // A pass the server answered (404) has its cause in the response code.
    EXPECT_EQ(5, CountOf(log, "]cause: curl error ")) << log;
}

// The published percents of a fetch: the status file read every 5 ms
// while cmd runs, each new text on a line of /out/rates, the last one
// after cmd ended.
std::string SamplingRates(const std::string &cmd)
{
    // A text read while the tool rewrites it can be cut short: only one read
    // twice alike counts.
    return "( p=; while :; do read -r a < /tmp/download_stat.log; read -r l < /tmp/download_stat.log;"
           " [ -n \"$l\" ] && [ \"$l\" = \"$a\" ] && [ \"$l\" != \"$p\" ] && echo \"$l\" && p=$l; sleep 0.005;"
           " done 2>/dev/null > /out/rates ) &\n" +
           cmd + "\nkill $!; wait $! 2>/dev/null; { cat /tmp/download_stat.log; echo; } >> /out/rates\n";
}

// The percents of the sampled status texts ("Stat:S,DownladRate:N").
std::vector<int> Rates(const std::string &samples)
{
    std::vector<int> rates;
    std::string::size_type p = 0;
    while ((p = samples.find("DownladRate:", p)) != std::string::npos) {
        p += strlen("DownladRate:");
        rates.push_back(atoi(samples.c_str() + p));
    }
    return rates;
}

// A pass that stalls after 10 MiB ends by the low-speed limit (30 s) and is
// resumed from the bytes on disk with a Range request. The percent it
// publishes is the whole package's: it never falls when the resumed pass
// starts over from its own first byte. (A package of 20 MB, so that the
// resumed pass lasts long enough to be sampled.)
TEST(FetchHttp, StallAfterDataIsResumed)
{
    SandboxRun r;
    auto out = RunCases({{"hold", "head -c 20000000 /dev/urandom > /srv/www/Program.bin\n" +
                                      SamplingRates(Get("http://127.0.0.1:8080/hold/10485760/Program.bin"))}},
                        &r, 150);
    const std::string &o = out["hold"];
    EXPECT_EQ("0", Ret(o)) << o << r.err;
    EXPECT_TRUE(SandboxHas(o, "whole\n")) << o;
    EXPECT_TRUE(SandboxHas(o, "Http breakpoint transmission fails. err is 28/200\n")) << o;
    EXPECT_TRUE(SandboxHas(o, "Http breakpoint transmission fails. err is 0/206\n")) << o;
    EXPECT_TRUE(SandboxHas(r.OutFile("req.log"), "GET /hold/10485760/Program.bin 10485760\n"))
        << r.OutFile("req.log");
    std::string samples = r.OutFile("rates");
    std::vector<int> rates = Rates(samples);
    ASSERT_FALSE(rates.empty()) << samples;
    EXPECT_EQ(100, rates.back()) << samples;
    // The 30 s of the stall at the first pass's share (10485760 of 20000000).
    EXPECT_NE(rates.end(), std::find(rates.begin(), rates.end(), 52)) << samples;
    for (size_t i = 1; i < rates.size(); i++) {
        EXPECT_GE(rates[i], rates[i - 1]) << "sample " << i << "\n" << samples;
    }
}

// The size check reads the whole package: a resumed rest under 10240 bytes
// completes a 2 MB package, which is kept whole.
TEST(FetchHttp, ShortResumedPassCompletesThePackage)
{
    SandboxRun r;
    auto out = RunCases({{"hold", Get("http://127.0.0.1:8080/hold/1995000/Program.bin")}}, &r, 150);
    const std::string &o = out["hold"];
    EXPECT_EQ("0", Ret(o)) << o << r.err;
    EXPECT_TRUE(SandboxHas(o, "err is 28/200\n")) << o;
    EXPECT_TRUE(SandboxHas(o, "err is 0/206\n")) << o;
    EXPECT_TRUE(SandboxHas(o, "whole\n")) << o;
    EXPECT_TRUE(SandboxHas(o, "stat: Stat:0,DownladRate:100")) << o;
    EXPECT_FALSE(SandboxHas(o, "File too small")) << o;
    EXPECT_TRUE(SandboxHas(r.OutFile("req.log"), "GET /hold/1995000/Program.bin 1995000\n")) << r.OutFile("req.log");
}

// With retries on (the fleet setting), a pass cut by the server, a server
// that is down for a while and one that never comes back. Short waits
// here: 1 s doubling to 2 s, 2 s per connect, 8 s without a byte at most.
TEST(FetchHttp, RetriesRideOutRestartsUntilTheOutageLimit)
{
    auto retry = [](const std::string &url) {
        return "fetchprobe -log httpretry \"" + url + "\" 1 2 8 2";
    };
    SandboxRun r;
    auto out = RunCases(
        {
            {"cut", retry("http://127.0.0.1:8080/cut/1048576/Program.bin")},
            {"late", "( sleep 3; faulthttpd -p 8082 -d /srv/www ) & " +
                         retry("http://127.0.0.1:8082/Program.bin")},
            {"gone", retry("http://127.0.0.1:8099/Program.bin")},
            {"missing", retry("http://127.0.0.1:8081/nothere.bin")},
        },
        &r, 150);
    ASSERT_EQ(4u, out.size()) << r.out << r.err;
    const std::string &cut = out["cut"];
    EXPECT_EQ("0", Ret(cut)) << cut;
    EXPECT_TRUE(SandboxHas(cut, "whole\n")) << cut;
    EXPECT_TRUE(SandboxHas(cut, "Http breakpoint transmission fails. err is 18/200\n")) << cut;
    EXPECT_TRUE(SandboxHas(cut, "retry: pass 1 ended with curl error 18, 1048576 bytes so far, next pass in 1 s\n"))
        << cut;
    EXPECT_TRUE(SandboxHas(cut, "err is 0/206\n")) << cut;

    const std::string &late = out["late"];
    EXPECT_EQ("0", Ret(late)) << late;
    EXPECT_TRUE(SandboxHas(late, "whole\n")) << late;
    EXPECT_TRUE(SandboxHas(late, "retry: pass 1 ended with curl error 7, 0 bytes so far, next pass in ")) << late;

    // No server at all: retries until 8 s without a byte, each after its
    // wait (at least 1 s: at most 7 of them), then the usual failure, the
    // partial file and the status file removed.
    const std::string &gone = out["gone"];
    EXPECT_EQ("4", Ret(gone)) << gone;
    EXPECT_GE(CountOf(gone, "retry: pass "), 3) << gone;
    EXPECT_LE(CountOf(gone, "retry: pass "), 8) << gone;
    EXPECT_TRUE(SandboxHas(gone, std::string("Fail to call curl_easy_perform, err:7") + kTail)) << gone;
    EXPECT_FALSE(SandboxHas(gone, "Program.bin ")) << gone;
    EXPECT_FALSE(SandboxHas(gone, "download_stat.log ")) << gone;

    // A server that answers is not retried, whatever it answers.
    const std::string &missing = out["missing"];
    EXPECT_EQ("2", Ret(missing)) << missing;
    EXPECT_FALSE(SandboxHas(missing, "retry:")) << missing;

    std::string log = r.OutFile("log");
    EXPECT_TRUE(SandboxHas(log, "]cause: no retry after pass ")) << log;
    EXPECT_TRUE(SandboxHas(log, " s without a byte, the limit is 8 s\n")) << log;
}

// A stall without any data is given up with 4.
TEST(FetchHttp, StallWithoutDataFails)
{
    SandboxRun r;
    auto out = RunCases({{"stall", Get("http://127.0.0.1:8080/stall/Program.bin")}}, &r, 150);
    const std::string &o = out["stall"];
    EXPECT_EQ("4", Ret(o)) << o << r.err;
    EXPECT_TRUE(SandboxHas(o, std::string("Fail to call curl_easy_perform, err:28") + kTail)) << o;
    EXPECT_FALSE(SandboxHas(o, "Program.bin ")) << o;
    EXPECT_EQ(1, CountOf(r.OutFile("req.log"), "/stall/")) << r.OutFile("req.log");
}

// A /tmp too small for the package: the pass ends with curl's write error,
// and the cause says how far the file got and that its file system is full.
TEST(FetchHttp, FullTmpSaysSo)
{
    SandboxRun r;
    auto out = RunCases({{"full", "mount -o remount,size=1m /tmp && " + Get("http://127.0.0.1:8081/Program.bin")}}, &r);
    const std::string &o = out["full"];
    EXPECT_EQ("4", Ret(o)) << o << r.err;
    EXPECT_TRUE(SandboxHas(o, "Http breakpoint transmission fails. err is 23/200\n")) << o;
    EXPECT_TRUE(SandboxHas(o, std::string("Fail to call curl_easy_perform, err:23") + kTail)) << o;
    EXPECT_FALSE(SandboxHas(o, "Program.bin ")) << o;
    std::string log = r.OutFile("log");
    EXPECT_TRUE(SandboxHas(log, "]cause: curl error 23: ")) << log;
    EXPECT_TRUE(SandboxHas(log, "]cause: writing /tmp/Program.bin failed at ")) << log;
    EXPECT_TRUE(SandboxHas(log, " bytes; its file system has 0 bytes free of 1048576\n")) << log;
}

}  // namespace

namespace {

// HTTPS takes the library's default trust store: a server whose CA is in it
// is fetched, one signed by an unknown CA is refused (result 4).
TEST(FetchHttps, TrustStoreDecides)
{
    if (system("command -v openssl >/dev/null 2>&1") != 0 || access("/usr/lib/lighttpd/mod_openssl.so", R_OK) != 0) {
        GTEST_SKIP() << "needs openssl and lighttpd's mod_openssl";
    }
    std::string d = SandboxScratchDir();
    std::string cmd = "cd '" + d + "' && "
                      "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt -days 2 -subj /CN=TestCA && "
                      "openssl req -x509 -newkey rsa:2048 -nodes -keyout other.key -out other.crt -days 2 -subj /CN=Other && "
                      "openssl req -newkey rsa:2048 -nodes -keyout srv.key -out srv.csr -subj /CN=127.0.0.1 && "
                      "printf 'subjectAltName=IP:127.0.0.1\\n' > ext && "
                      "openssl x509 -req -in srv.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out srv.crt -days 2 "
                      "-extfile ext && cat srv.crt srv.key > srv.pem";
    ASSERT_EQ(0, system(("(" + cmd + ") >/dev/null 2>&1").c_str()));
    SandboxOptions o = FetchOptions();
    o.files.push_back({d, "/tls"});
    o.files.push_back({"/usr/lib/lighttpd", "/usr/lib/lighttpd"});
    SandboxRun r = RunInSandbox(
        "mkdir -p /srv/www /etc/ssl/certs; head -c 200000 /dev/urandom > /srv/www/Program.bin\n"
        "cat > /etc/lighttpd.conf <<'CONF'\n"
        "server.modules = (\"mod_openssl\")\n"
        "server.document-root = \"/srv/www\"\n"
        "server.bind = \"127.0.0.1\"\n"
        "server.port = 8081\n"
        "$SERVER[\"socket\"] == \"127.0.0.1:8443\" { ssl.engine = \"enable\" ssl.pemfile = \"/tls/srv.pem\" }\n"
        "CONF\n"
        "lighttpd -D -f /etc/lighttpd.conf &\n" +
            WaitPort(8443) +
            "cp /tls/other.crt /etc/ssl/certs/ca-certificates.crt\n"
            "echo '== untrusted'; fetchprobe getbin 5 '' '' '' '' https://127.0.0.1:8443/Program.bin\n"
            "cp /tls/ca.crt /etc/ssl/certs/ca-certificates.crt\n"
            "echo '== trusted'; fetchprobe getbin 5 '' '' '' '' https://127.0.0.1:8443/Program.bin\n"
            "cmp -s /tmp/Program.bin /srv/www/Program.bin && echo same\n",
        o);
    std::string::size_type t = r.out.find("== trusted");
    ASSERT_NE(std::string::npos, t) << r.out << r.err;
    std::string untrusted = r.out.substr(0, t);
    std::string trusted = r.out.substr(t);
    EXPECT_EQ("4", Ret(untrusted)) << untrusted;
    EXPECT_TRUE(SandboxHas(untrusted, "Fail to call curl_easy_perform, err:60")) << untrusted;
    EXPECT_EQ("0", Ret(trusted)) << trusted;
    EXPECT_TRUE(SandboxHas(trusted, "same\n")) << trusted;
}

}  // namespace
