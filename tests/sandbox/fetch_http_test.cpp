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
            // What stands at the name is no download: a planted file is
            // replaced, a symlink is not written through.
            {"planted", "echo old > /tmp/Program.bin; " + Get("http://127.0.0.1:8080/Program.bin")},
            {"symlink", "echo victim > /out/victim; ln -s /out/victim /tmp/Program.bin; " +
                            Get("http://127.0.0.1:8081/Program.bin") + "; stat -c 'mode %a %U %F' /tmp/Program.bin"},
            // x';touch${IFS}/tmp/m1;'$(touch${IFS}/tmp/m2)`touch${IFS}/tmp/m3`
            {"shellchars", Get("http://127.0.0.1:8080/x';touch\\${IFS}/tmp/m1;'\\$(touch\\${IFS}/tmp/m2)"
                               "\\`touch\\${IFS}/tmp/m3\\`")},
        },
        &r);
    ASSERT_EQ(14u, out.size()) << r.out << r.err;

    EXPECT_EQ("0", Ret(out["lighttpd"])) << out["lighttpd"];
    EXPECT_TRUE(SandboxHas(out["lighttpd"], "whole\n")) << out["lighttpd"];
    EXPECT_TRUE(SandboxHas(out["lighttpd"], "stat: Stat:0,")) << out["lighttpd"];
    EXPECT_FALSE(SandboxHas(out["lighttpd"], "Http breakpoint")) << out["lighttpd"];

    // A 404 is no package: failed with 2, the library's 22 on the console.
    EXPECT_EQ("2", Ret(out["missing"])) << out["missing"];
    EXPECT_TRUE(SandboxHas(out["missing"], "Http breakpoint transmission fails. err is 22/404\n")) << out["missing"];
    EXPECT_TRUE(SandboxHas(out["missing"], std::string("Http status 404, no package on website.") + kTail))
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

    for (const char *name : {"planted", "symlink"}) {
        EXPECT_EQ("0", Ret(out[name])) << name << "\n" << out[name];
        EXPECT_TRUE(SandboxHas(out[name], "whole\n")) << name << "\n" << out[name];
    }
    EXPECT_TRUE(SandboxHas(out["symlink"], "mode 600 root regular file\n")) << out["symlink"];
    EXPECT_EQ("victim\n", r.OutFile("victim"));
    std::string req = r.OutFile("req.log");
    EXPECT_TRUE(SandboxHas(req, "GET /Program.bin -1\n")) << req;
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
    EXPECT_TRUE(SandboxHas(log, "]cause: HTTP status 404 from 127.0.0.1:8081\n")) << log;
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
            // Refused first, then cut by the server that came up: the cut
            // pass's cause carries no errno of the refused connect.
            {"late", "( sleep 3; faulthttpd -p 8082 -d /srv/www ) & " +
                         retry("http://127.0.0.1:8082/cut/1048576/Program.bin")},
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
    EXPECT_TRUE(SandboxHas(late, "ended with curl error 18, 1048576 bytes so far")) << late;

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

    // A server that answers is not retried, unless it says it is busy.
    const std::string &missing = out["missing"];
    EXPECT_EQ("2", Ret(missing)) << missing;
    EXPECT_FALSE(SandboxHas(missing, "retry:")) << missing;

    std::string log = r.OutFile("log");
    EXPECT_TRUE(SandboxHas(log, "]cause: curl error 18: Transferred a partial file\n")) << log;
    EXPECT_FALSE(SandboxHas(log, "partial file (")) << log;
    EXPECT_TRUE(SandboxHas(log, "]cause: no retry after pass ")) << log;
    EXPECT_TRUE(SandboxHas(log, " s without a byte, the limit is 8 s\n")) << log;
}

// A server that says it is busy (a proxy whose backend is away) is retried
// with the same backoff, or after the server's Retry-After when it asks for
// longer, within the outage limit; the default policy fails at once.
TEST(FetchHttp, BusyServersAreRiddenOutByTheRetryPolicy)
{
    auto retry = [](const std::string &url) { return "fetchprobe -log httpretry \"" + url + "\" 1 2 8 2"; };
    SandboxRun r;
    auto out = RunCases(
        {
            {"busy", "( faulthttpd -p 8083 -d /srv/www -b 503 -a 2 & p=$!; sleep 4; kill $p; sleep 0.2; "
                     "faulthttpd -p 8083 -d /srv/www ) & sleep 0.3; " +
                         retry("http://127.0.0.1:8083/Program.bin")},
            {"past the limit", "faulthttpd -p 8085 -d /srv/www -b 429 -a 100 & sleep 0.3; " +
                                   retry("http://127.0.0.1:8085/Program.bin")},
            {"default", "faulthttpd -p 8086 -d /srv/www -b 503 -a 2 & sleep 0.3; " +
                            Get("http://127.0.0.1:8086/Program.bin")},
        },
        &r, 150);
    ASSERT_EQ(3u, out.size()) << r.out << r.err;
    const std::string &busy = out["busy"];
    EXPECT_EQ("0", Ret(busy)) << busy;
    EXPECT_TRUE(SandboxHas(busy, "whole\n")) << busy;
    EXPECT_TRUE(SandboxHas(busy, "Http breakpoint transmission fails. err is 22/503\n")) << busy;
    // Retry-After: 2 beats the first wait of 1 s.
    EXPECT_TRUE(SandboxHas(busy, "retry: pass 1 answered 503 (busy), 0 bytes so far, next pass in 2 s\n")) << busy;

    const std::string &past = out["past the limit"];
    EXPECT_EQ("2", Ret(past)) << past;
    EXPECT_FALSE(SandboxHas(past, "retry:")) << past;
    EXPECT_TRUE(SandboxHas(past, std::string("Http status 429, no package on website.") + kTail)) << past;

    const std::string &def = out["default"];
    EXPECT_EQ("2", Ret(def)) << def;
    EXPECT_FALSE(SandboxHas(def, "retry:")) << def;
    EXPECT_FALSE(SandboxHas(def, "Program.bin ")) << def;

    std::string log = r.OutFile("log");
    EXPECT_TRUE(SandboxHas(log, "]cause: HTTP status 503 from 127.0.0.1:8083\n")) << log;
    EXPECT_TRUE(SandboxHas(log, "]cause: no retry after pass 1: 0 s without a byte, the limit is 8 s (the server "
                                "asked for a wait past it)\n"))
        << log;
    EXPECT_TRUE(SandboxHas(log, "]cause: HTTP status 503 from 127.0.0.1:8086\n")) << log;
}

// The largest package of the build's board (layout 17): kernel 0xA00000,
// application 0x5C80000, boot loader 0x180000, configuration 0x1000000 for
// the customisation archive, a tool of at most the application's size, and
// 64 KiB of head.
const unsigned long long kBoardLimit = 0xA00000ull + 0x5C80000 + 0x180000 + 0x1000000 + 0x5C80000 + 65536;

// Error pages of any length fail the download with 2; a length past the
// board's largest package is refused before the body, an endless body is
// cut at the limit (a limit of 3000000 bytes here), both with 4.
TEST(FetchHttp, DownloadsAreBoundedByStatusAndSize)
{
    std::vector<std::pair<std::string, std::string>> cases;
    const char *const codes[] = {"404", "403", "500", "503"};
    for (const char *code : codes) {
        cases.push_back({code, Get(std::string("http://127.0.0.1:8080/status/") + code + "/20000/Program.bin")});
    }
    cases.push_back({"huge", Get("http://127.0.0.1:8080/length/1000000000000000/Program.bin")});
    cases.push_back({"endless", "fetchprobe -log httpbound http://127.0.0.1:8080/endless/Program.bin 60 1024 3000000"});
    SandboxRun r;
    auto out = RunCases(cases, &r);
    ASSERT_EQ(6u, out.size()) << r.out << r.err;
    std::string log = r.OutFile("log");
    for (const char *code : codes) {
        const std::string &o = out[code];
        EXPECT_EQ("2", Ret(o)) << code << "\n" << o;
        EXPECT_TRUE(SandboxHas(o, std::string("err is 22/") + code + "\n")) << o;
        EXPECT_TRUE(SandboxHas(o, std::string("Http status ") + code + ", no package on website." + kTail)) << o;
        EXPECT_FALSE(SandboxHas(o, "Program.bin ")) << o;
        EXPECT_TRUE(SandboxHas(log, std::string("]cause: HTTP status ") + code + " from 127.0.0.1:8080\n")) << log;
    }
    EXPECT_EQ("4", Ret(out["huge"])) << out["huge"];
    EXPECT_TRUE(SandboxHas(out["huge"], "Fail to call curl_easy_perform, err:63")) << out["huge"];
    EXPECT_TRUE(SandboxHas(log, "]cause: 127.0.0.1:8080 announces 1000000000000000 bytes from byte 0: past the "
                                "largest package this board takes, " +
                                    std::to_string(kBoardLimit) + " bytes\n"))
        << log;
    EXPECT_EQ("4", Ret(out["endless"])) << out["endless"];
    EXPECT_TRUE(SandboxHas(out["endless"], "Fail to call curl_easy_perform, err:23")) << out["endless"];
    EXPECT_FALSE(SandboxHas(out["endless"], "Program.bin ")) << out["endless"];
    EXPECT_TRUE(SandboxHas(log, "]cause: the download from 127.0.0.1:8080 reached 3000000 bytes, the largest package "
                                "this board takes; the rest was refused\n"))
        << log;
}

// 40 bytes every 25 s never trips the low-speed limit (1 byte/s over 30 s),
// but stays under the floor: the pass is given up a minute after its first
// byte, with the 80 bytes that came since.
TEST(FetchHttp, TrickleUnderTheFloorEnds)
{
    SandboxRun r;
    auto out = RunCases({{"trickle", Get("http://127.0.0.1:8080/trickle/40/25/Program.bin")}}, &r, 150);
    const std::string &o = out["trickle"];
    EXPECT_EQ("4", Ret(o)) << o << r.err;
    EXPECT_TRUE(SandboxHas(o, "Http breakpoint transmission fails. err is 42/200\n")) << o;
    EXPECT_FALSE(SandboxHas(o, "Program.bin ")) << o;
    std::string log = r.OutFile("log");
    EXPECT_TRUE(SandboxHas(log, "]cause: 127.0.0.1:8080 brought 80 bytes in the last 60 s, under the floor of 1024 "
                                "bytes/s\n"))
        << log;
}

// A server that hands out one byte per connection: the stalled pass is not
// resumed, since it came under the floor.
TEST(FetchHttp, OneBytePerPassIsNotResumed)
{
    SandboxRun r;
    auto out = RunCases({{"drip", Get("http://127.0.0.1:8080/drip/Program.bin")}}, &r, 150);
    const std::string &o = out["drip"];
    EXPECT_EQ("4", Ret(o)) << o << r.err;
    EXPECT_TRUE(SandboxHas(o, "Fail to call curl_easy_perform, err:28")) << o;
    EXPECT_EQ(1, CountOf(r.OutFile("req.log"), "/drip/")) << r.OutFile("req.log");
    std::string log = r.OutFile("log");
    EXPECT_TRUE(SandboxHas(log, "]cause: pass 1 brought 1 bytes in ")) << log;
    EXPECT_TRUE(SandboxHas(log, " s before it stalled, under the floor of 1024 bytes/s: not resumed\n")) << log;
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
        "server.modules += (\"mod_redirect\")\n"
        "$SERVER[\"socket\"] == \"127.0.0.1:8443\" { ssl.engine = \"enable\" ssl.pemfile = \"/tls/srv.pem\" }\n"
        "url.redirect = (\"^/plain/(.*)$\" => \"http://127.0.0.1:8080/$1\", \"^/tls/(.*)$\" => "
        "\"https://127.0.0.1:8443/$1\")\n"
        "CONF\n"
        "lighttpd -D -f /etc/lighttpd.conf &\n"
        "faulthttpd -p 8080 -d /srv/www -l /out/req.log &\n" +
            WaitPort(8443) + WaitPort(8080) +
            "cp /tls/other.crt /etc/ssl/certs/ca-certificates.crt\n"
            "echo '== untrusted'; fetchprobe getbin 5 '' '' '' '' https://127.0.0.1:8443/Program.bin\n"
            "cp /tls/ca.crt /etc/ssl/certs/ca-certificates.crt\n"
            "echo '== trusted'; fetchprobe getbin 5 '' '' '' '' https://127.0.0.1:8443/Program.bin\n"
            "cmp -s /tmp/Program.bin /srv/www/Program.bin && echo same\n"
            // https stays https; http may go on to https.
            "echo '== downgrade'; fetchprobe -log getbin 5 '' '' '' '' https://127.0.0.1:8443/plain/Program.bin\n"
            "echo '== upgrade'; fetchprobe getbin 5 '' '' '' '' http://127.0.0.1:8080/goto/https/8443/Program.bin\n"
            "cmp -s /tmp/Program.bin /srv/www/Program.bin && echo same\n"
            "echo '== https to https'; fetchprobe getbin 5 '' '' '' '' https://127.0.0.1:8443/tls/Program.bin\n"
            "cmp -s /tmp/Program.bin /srv/www/Program.bin && echo same\n"
            "cp /var/log/update.log /out/log\n",
        o);
    std::string::size_type t = r.out.find("== trusted");
    std::string::size_type g = r.out.find("== downgrade");
    std::string::size_type u = r.out.find("== upgrade");
    std::string::size_type h = r.out.find("== https to https");
    ASSERT_TRUE(t != std::string::npos && g != std::string::npos && u != std::string::npos && h != std::string::npos)
        << r.out << r.err;
    std::string untrusted = r.out.substr(0, t);
    std::string trusted = r.out.substr(t, g - t);
    std::string downgrade = r.out.substr(g, u - g);
    std::string upgrade = r.out.substr(u, h - u);
    std::string tls = r.out.substr(h);
    EXPECT_EQ("4", Ret(downgrade)) << downgrade;
    EXPECT_TRUE(SandboxHas(downgrade, "Fail to call curl_easy_perform, err:1")) << downgrade;
    EXPECT_FALSE(SandboxHas(r.OutFile("req.log"), "GET /Program.bin")) << r.OutFile("req.log");
    EXPECT_TRUE(SandboxHas(r.OutFile("log"), "]cause: curl error 1: ")) << r.OutFile("log");
    for (const std::string *p : {&upgrade, &tls}) {
        EXPECT_EQ("0", Ret(*p)) << *p;
        EXPECT_TRUE(SandboxHas(*p, "same\n")) << *p;
    }
    EXPECT_EQ("4", Ret(untrusted)) << untrusted;
    EXPECT_TRUE(SandboxHas(untrusted, "Fail to call curl_easy_perform, err:60")) << untrusted;
    EXPECT_EQ("0", Ret(trusted)) << trusted;
    EXPECT_TRUE(SandboxHas(trusted, "same\n")) << trusted;
}

}  // namespace

// The sums of the checks counted while the download writes the package are
// those a read of the file gives: a download in one pass, one resumed after
// the server cut it (in the middle of a chunk, at a chunk's border), so the
// check after it need not read the package again. A download that fails
// leaves none.
TEST(FetchHttp, SumsCountedOnTheWayAreThoseOfARead)
{
    auto sums = [](const std::string &url, const std::string &retry) {
        return "fetchprobe -log httpsums \"" + url + "\" " + retry;
    };
    SandboxRun r;
    auto out = RunCases(
        {
            {"one pass", sums("http://127.0.0.1:8081/Program.bin", "")},
            {"resumed mid-chunk", sums("http://127.0.0.1:8080/cut/1000000/Program.bin", "1 2 8")},
            {"resumed at a chunk border", sums("http://127.0.0.1:8080/cut/524288/Program.bin", "1 2 8")},
            {"cut", sums("http://127.0.0.1:8080/cut/1000000/Program.bin", "")},
        },
        &r);
    ASSERT_EQ(4u, out.size()) << r.out << r.err;
    for (const char *name : {"one pass", "resumed mid-chunk", "resumed at a chunk border"}) {
        const std::string &o = out[name];
        EXPECT_EQ("0", Ret(o)) << name << "\n" << o;
        EXPECT_TRUE(SandboxHas(o, "whole\n")) << name << "\n" << o;
        size_t known = o.find("known=");
        size_t read = o.find("read=");
        ASSERT_TRUE(known != std::string::npos && read != std::string::npos) << name << "\n" << o;
        std::string sKnown = o.substr(known + 6, o.find("\nread", known) - known - 6);
        std::string sRead = o.substr(read + 5, o.find("\nret=", read) - read - 5);
        EXPECT_NE("none", sKnown.substr(0, 4)) << name << "\n" << o;
        EXPECT_EQ(sRead, std::string(sKnown).replace(sKnown.find("knownordered"), 5, "read")) << name << "\n" << o;
    }
    EXPECT_TRUE(SandboxHas(out["resumed mid-chunk"], "retry: pass 1 ended with curl error 18, 1000000 bytes so far"))
        << out["resumed mid-chunk"];
    EXPECT_EQ("4", Ret(out["cut"])) << out["cut"];
    EXPECT_TRUE(SandboxHas(out["cut"], "known=none\n")) << out["cut"];
}
