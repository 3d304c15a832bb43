/*
 * Runs one shell script against the server and prints a result line per fault, pairing the exit
 * status of wget with a file comparison or byte count. The test then looks for each line in the
 * output and checks the request log for the resumed and redirected fetches.
 */
#include "sandbox/sandbox.h"

#include <gtest/gtest.h>

// The fault-injecting HTTP server the transfer tests rely on, exercised with
// busybox wget so a broken fault mode shows up here and not as a puzzling
// fetch failure elsewhere.
TEST(FaultHttpd, ServesEachFaultMode)
{
    // The order of the two cut fetches matters: the first leaves 1000 bytes in /tmp/b, and wget -c
    // continues from there to complete the same file.
    SandboxRun r = RunInSandbox(R"SH(
mkdir -p /srv/www; head -c 300000 /dev/urandom > /srv/www/f.bin
faulthttpd -p 8080 -d /srv/www -l /out/req.log &
for i in 1 2 3 4 5 6 7 8 9 10; do nc -z 127.0.0.1 8080 2>/dev/null && break; sleep 0.1; done
U=http://127.0.0.1:8080
same() { cmp -s "$1" /srv/www/f.bin && echo same || echo differs; }
wget -q -O /tmp/a $U/f.bin; echo "plain=$? $(same /tmp/a)"
wget -q -O /tmp/b $U/cut/1000/f.bin; echo "cut=$? $(wc -c </tmp/b)"
wget -q -c -O /tmp/b $U/cut/1000/f.bin; echo "cutresume=$? $(same /tmp/b)"
wget -q -O /tmp/c $U/redirect/3/f.bin; echo "redirect=$? $(same /tmp/c)"
wget -q -O /tmp/d $U/nope.bin; echo "missing=$?"
wget -q -O /tmp/d $U/../etc/passwd; echo "escape=$?"
wget -q -O /tmp/e $U/nolength/f.bin; echo "nolength=$? $(same /tmp/e)"
wget -S -q -O /dev/null $U/nolength/f.bin 2>&1 | grep -ci content-length | sed 's/^/nolength-header=/'
wget -q -O /tmp/f $U/short/500/f.bin; echo "short=$? $(wc -c </tmp/f)"
timeout 2 wget -q -O /tmp/g $U/stall/f.bin; echo "stall=$? $(wc -c </tmp/g)"
timeout 2 wget -q -O /tmp/h $U/hold/700/f.bin; echo "hold=$? $(wc -c </tmp/h)"
)SH");
    EXPECT_EQ(0, r.status) << r.err;
    // Status 143 is 128 + 15: timeout ended wget with SIGTERM, after no bytes for stall and 700
    // for hold.
    const char *expected[] = {
        "plain=0 same",  "cut=1 1000",    "cutresume=0 same", "redirect=0 same", "missing=1",  "escape=1",
        "nolength=0 same", "nolength-header=0", "short=1 500", "stall=143 0",    "hold=143 700",
    };
    for (const char *line : expected) {
        // The added newline keeps a count of 1000 from matching 10000.
        EXPECT_NE(std::string::npos, r.out.find(std::string(line) + "\n")) << line << "\n" << r.out << r.err;
    }
    std::string log = r.OutFile("req.log");
    EXPECT_NE(std::string::npos, log.find("GET /cut/1000/f.bin 1000\n")) << log;
    for (const char *hop : {"/redirect/3/", "/redirect/2/", "/redirect/1/", "/redirect/0/"}) {
        EXPECT_NE(std::string::npos, log.find(hop)) << hop << "\n" << log;
    }
}
