// A small HTTP/1.1 file server for transfer tests that can misbehave on
// purpose. One request per connection, one child process per connection.
//
//   faulthttpd -p PORT -d DOCROOT [-l LOGFILE] [-b STATUS [-a SECONDS]]
//
// -b answers every request with STATUS (a proxy whose backend is away),
// with "Retry-After: SECONDS" when -a is given.
//
// URL paths:
//   /<file>               the file, with Range support (bytes=N- and N-M)
//   /cut/N/<file>         close the connection after N body bytes; a request
//                         with Range gets the rest
//   /hold/N/<file>        send N body bytes, then nothing while the connection
//                         stays open; a request with Range gets the rest
//   /stall/<file>         send the headers, then nothing, connection kept open
//   /nolength/<file>      no Content-Length, close at the end
//   /short/N/<file>       Content-Length of the whole file, N bytes, close
//   /redirect/K/<file>    K hops of 302, then the file
//   /goto/SCHEME/PORT/<file>  302 to SCHEME://127.0.0.1:PORT/<file>
//   /status/CODE/N/<any>  status CODE with an N-byte page
//   /trickle/N/S/<file>   the headers, then N bytes every S seconds
//   /drip/<file>          one byte of what was asked for (a Range too), then
//                         nothing while the connection stays open
//   /endless/<file>       no Content-Length and a body without end
//   /length/N/<file>      Content-Length N whatever the file, the file, close
// LOGFILE receives one line per request: "METHOD PATH RANGE-START".
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

const char *g_docRoot = ".";
const char *g_logFile = nullptr;
int g_busyStatus = 0;
int g_retryAfter = -1;

// Repeats send until everything is out, because one call may take just a part. False means the
// peer is gone or the socket failed; some bytes may have been sent by then.
bool SendAll(int fd, const char *p, size_t n)
{
    while (n > 0) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE.
        ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) {
            continue;
        }
        if (w <= 0) {
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool SendText(int fd, const std::string &s)
{
    return SendAll(fd, s.data(), s.size());
}

// Waits until the peer closes (or a day passes): a stalled server.
void WaitForPeerClose(int fd)
{
    char buf[4096];
    for (;;) {
        struct pollfd p = {fd, POLLIN, 0};
        int r = poll(&p, 1, 24 * 3600 * 1000);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0) {
            return;
        }
        // Incoming bytes are read and thrown away. Left unread, they would make poll return at
        // once each time and the loop would spin. A result of 0 is the peer's close.
        ssize_t n = recv(fd, buf, sizeof(buf), 0);
        if (n <= 0) {
            return;
        }
    }
}

// Ends the response so the sent bytes reach the peer before the close.
void CloseGracefully(int fd)
{
    // Ends the sending side first, then drains what the peer still sends, until it closes or is
    // silent for 2 seconds. Closing a socket with unread input can reset the connection and
    // destroy response bytes the peer has not read yet.
    shutdown(fd, SHUT_WR);
    char buf[4096];
    struct pollfd p = {fd, POLLIN, 0};
    while (poll(&p, 1, 2000) > 0 && recv(fd, buf, sizeof(buf), 0) > 0) {
    }
    close(fd);
}

void SendStatus(int fd, int code, const char *reason, const std::string &extra = "", size_t pageLen = 0)
{
    std::string body = std::to_string(code) + " " + reason + "\n";
    if (pageLen > body.size()) {
        body.append(pageLen - body.size() - 1, 'x');
        body += "\n";
    }
    SendText(fd, "HTTP/1.1 " + std::to_string(code) + " " + reason + "\r\nContent-Type: text/plain\r\n" + extra +
                     "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
}

// Reads the request head (up to the empty line).
bool ReadRequest(int fd, std::string &head)
{
    char buf[2048];
    // The end mark is looked for in everything gathered so far, since it may be split between two
    // reads. A silence of 30 seconds, an early close or more than 65536 bytes without the mark
    // gives up.
    while (head.find("\r\n\r\n") == std::string::npos) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 30000) <= 0) {
            return false;
        }
        ssize_t n = recv(fd, buf, sizeof(buf), 0);
        if (n <= 0) {
            return false;
        }
        head.append(buf, static_cast<size_t>(n));
        if (head.size() > 65536) {
            return false;
        }
    }
    return true;
}

// Takes "N/" off the front of rest into n; false when there is no number.
bool TakeNumber(std::string &rest, unsigned long long &n)
{
    // "100/a.bin" gives n = 100 and leaves "a.bin" in rest. An empty number, a missing slash or
    // trailing letters as in "1x/a.bin" return false with rest unchanged.
    size_t slash = rest.find('/');
    if (slash == 0 || slash == std::string::npos) {
        return false;
    }
    char *end = nullptr;
    std::string num = rest.substr(0, slash);
    n = strtoull(num.c_str(), &end, 10);
    if (*end != '\0') {
        return false;
    }
    rest = rest.substr(slash + 1);
    return true;
}

struct Range {
    bool present = false;
    unsigned long long first = 0;
    unsigned long long last = 0;  // inclusive; ~0 for open end
};

// Finds the first Range header, in any letter case. A form it does not understand leaves present
// false, and the whole file is then served as if no range had been asked for.
Range ParseRange(const std::string &head)
{
    Range r;
    size_t pos = 0;
    // Each header is looked at just behind a line end, so the request line itself is skipped.
    while ((pos = head.find("\r\n", pos)) != std::string::npos) {
        pos += 2;
        if (strncasecmp(head.c_str() + pos, "Range:", 6) != 0) {
            continue;
        }
        const char *v = head.c_str() + pos + 6;
        while (*v == ' ') {
            v++;
        }
        if (strncmp(v, "bytes=", 6) != 0) {
            return r;
        }
        char *end = nullptr;
        r.first = strtoull(v + 6, &end, 10);
        // "bytes=100-" stops at the dash with first = 100. For "bytes=-500" strtoull takes the
        // dash as a sign and stops after the digits, so such a suffix range counts as absent.
        if (*end != '-') {
            return r;
        }
        // Open end unless a digit follows the dash: "bytes=0-99" gives last = 99, "bytes=100-"
        // keeps ~0, which Serve cuts down to the file's size.
        r.last = ~0ULL;
        if (end[1] >= '0' && end[1] <= '9') {
            r.last = strtoull(end + 1, nullptr, 10);
        }
        r.present = true;
        return r;
    }
    return r;
}

void LogRequest(const std::string &method, const std::string &path, const Range &range)
{
    if (g_logFile == nullptr) {
        return;
    }
    // Opened anew in append mode for each request, because every connection runs in its own
    // process and their lines go to the same file. A request without a range is logged with -1,
    // which tells it from one starting at 0.
    FILE *fp = fopen(g_logFile, "a");
    if (fp != nullptr) {
        fprintf(fp, "%s %s %lld\n", method.c_str(), path.c_str(), range.present ? static_cast<long long>(range.first) : -1LL);
        fclose(fp);
    }
}

enum class Mode { Plain, Cut, Hold, Stall, NoLength, Short, Redirect, Goto, Status, Trickle, Drip, Endless, Length };

const char *Reason(int code)
{
    switch (code) {
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "Status";
    }
}

void SleepSeconds(unsigned long long s)
{
    struct timespec ts = {static_cast<time_t>(s), 0};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

void Serve(int fd)
{
    std::string head;
    if (!ReadRequest(fd, head)) {
        close(fd);
        return;
    }
    std::string line = head.substr(0, head.find("\r\n"));
    size_t sp1 = line.find(' ');
    size_t sp2 = line.find(' ', sp1 + 1);
    if (sp1 == std::string::npos || sp2 == std::string::npos) {
        SendStatus(fd, 400, "Bad Request");
        CloseGracefully(fd);
        return;
    }
    std::string method = line.substr(0, sp1);
    std::string path = line.substr(sp1 + 1, sp2 - sp1 - 1);
    Range range = ParseRange(head);
    LogRequest(method, path, range);
    if (method != "GET" && method != "HEAD") {
        SendStatus(fd, 405, "Method Not Allowed");
        CloseGracefully(fd);
        return;
    }
    bool bodyWanted = (method == "GET");
    if (g_busyStatus != 0) {
        std::string extra = (g_retryAfter >= 0) ? "Retry-After: " + std::to_string(g_retryAfter) + "\r\n" : "";
        SendStatus(fd, g_busyStatus, Reason(g_busyStatus), extra);
        CloseGracefully(fd);
        return;
    }

    Mode mode = Mode::Plain;
    unsigned long long n = 0;
    unsigned long long n2 = 0;
    std::string scheme;
    std::string rest = path.substr(1);
    struct Prefix {
        const char *text;
        Mode mode;
        int numbers;
    };
    static const Prefix prefixes[] = {
        {"cut/", Mode::Cut, 1},         {"hold/", Mode::Hold, 1},         {"stall/", Mode::Stall, 0},
        {"nolength/", Mode::NoLength, 0}, {"short/", Mode::Short, 1},     {"redirect/", Mode::Redirect, 1},
        {"goto/", Mode::Goto, 0},       {"status/", Mode::Status, 2},     {"trickle/", Mode::Trickle, 2},
        {"drip/", Mode::Drip, 0},       {"endless/", Mode::Endless, 0},   {"length/", Mode::Length, 1},
    };
    for (const Prefix &pre : prefixes) {
        size_t len = strlen(pre.text);
        if (rest.compare(0, len, pre.text) == 0) {
            rest = rest.substr(len);
            if (pre.mode == Mode::Goto) {
                size_t slash = rest.find('/');
                scheme = rest.substr(0, slash);
                rest = (slash == std::string::npos) ? "" : rest.substr(slash + 1);
            }
            if ((pre.numbers >= 1 || pre.mode == Mode::Goto) && !TakeNumber(rest, n)) {
                SendStatus(fd, 400, "Bad Request");
                CloseGracefully(fd);
                return;
            }
            if (pre.numbers >= 2 && !TakeNumber(rest, n2)) {
                SendStatus(fd, 400, "Bad Request");
                CloseGracefully(fd);
                return;
            }
            mode = pre.mode;
            break;
        }
    }

    if (mode == Mode::Status) {
        SendStatus(fd, static_cast<int>(n), Reason(static_cast<int>(n)), "", static_cast<size_t>(n2));
        CloseGracefully(fd);
        return;
    }
    if (mode == Mode::Goto) {
        SendStatus(fd, 302, "Found", "Location: " + scheme + "://127.0.0.1:" + std::to_string(n) + "/" + rest + "\r\n");
        CloseGracefully(fd);
        return;
    }
    if (mode == Mode::Endless) {
        SendText(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n");
        static char zeros[65536];
        while (bodyWanted && SendAll(fd, zeros, sizeof(zeros))) {
        }
        close(fd);
        return;
    }

    if (mode == Mode::Redirect && n > 0) {
        std::string next = "/redirect/" + std::to_string(n - 1) + "/" + rest;
        SendStatus(fd, 302, "Found", "Location: " + next + "\r\n");
        CloseGracefully(fd);
        return;
    }

    if (rest.empty() || rest.find("..") != std::string::npos) {
        SendStatus(fd, 404, "Not Found");
        CloseGracefully(fd);
        return;
    }
    std::string file = std::string(g_docRoot) + "/" + rest;
    int ffd = open(file.c_str(), O_RDONLY);
    struct stat st;
    if (ffd < 0 || fstat(ffd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (ffd >= 0) {
            close(ffd);
        }
        SendStatus(fd, 404, "Not Found");
        CloseGracefully(fd);
        return;
    }
    unsigned long long size = static_cast<unsigned long long>(st.st_size);
    unsigned long long first = 0;
    unsigned long long count = size;
    std::string status = "200 OK";
    std::string extra;
    if (range.present) {
        if (range.first >= size) {
            close(ffd);
            SendStatus(fd, 416, "Range Not Satisfiable", "Content-Range: bytes */" + std::to_string(size) + "\r\n");
            CloseGracefully(fd);
            return;
        }
        unsigned long long last = (range.last >= size) ? size - 1 : range.last;
        first = range.first;
        count = last - first + 1;
        status = "206 Partial Content";
        extra = "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                std::to_string(size) + "\r\n";
    }
    // A resumed request gets the rest of the file whatever fault the path asks for.
    if (range.present && (mode == Mode::Cut || mode == Mode::Hold)) {
        mode = Mode::Plain;
    }
    std::string hdr = "HTTP/1.1 " + status + "\r\nContent-Type: application/octet-stream\r\nAccept-Ranges: bytes\r\n" + extra;
    if (mode == Mode::Length) {
        hdr += "Content-Length: " + std::to_string(n) + "\r\n";
    } else if (mode != Mode::NoLength) {
        hdr += "Content-Length: " + std::to_string(count) + "\r\n";
    }
    hdr += "Connection: close\r\n\r\n";
    if (!SendText(fd, hdr)) {
        close(ffd);
        close(fd);
        return;
    }
    if (mode == Mode::Stall) {
        close(ffd);
        WaitForPeerClose(fd);
        close(fd);
        return;
    }
    unsigned long long limit = count;
    if (mode == Mode::Cut || mode == Mode::Hold || mode == Mode::Short) {
        limit = (n < count) ? n : count;
    }
    if (mode == Mode::Drip) {
        limit = (count > 0) ? 1 : 0;
    }
    if (mode == Mode::Trickle && bodyWanted) {
        lseek(ffd, static_cast<off_t>(first), SEEK_SET);
        char buf[65536];
        while (limit > 0) {
            size_t want = (limit < n) ? static_cast<size_t>(limit) : static_cast<size_t>(n);
            want = (want < sizeof(buf)) ? want : sizeof(buf);
            ssize_t r = read(ffd, buf, want);
            if (r <= 0 || !SendAll(fd, buf, static_cast<size_t>(r))) {
                break;
            }
            limit -= static_cast<unsigned long long>(r);
            SleepSeconds(n2);
        }
        limit = 0;
    }
    if (bodyWanted) {
        lseek(ffd, static_cast<off_t>(first), SEEK_SET);
        char buf[65536];
        while (limit > 0) {
            size_t want = (limit < sizeof(buf)) ? static_cast<size_t>(limit) : sizeof(buf);
            ssize_t r = read(ffd, buf, want);
            if (r <= 0 || !SendAll(fd, buf, static_cast<size_t>(r))) {
                break;
            }
            limit -= static_cast<unsigned long long>(r);
        }
    }
    close(ffd);
    if (mode == Mode::Hold || mode == Mode::Drip) {
        WaitForPeerClose(fd);
        close(fd);
        return;
    }
    CloseGracefully(fd);
}

void Usage()
{
    fprintf(stderr, "usage: faulthttpd -p PORT -d DOCROOT [-l LOGFILE] [-b STATUS [-a SECONDS]]\n");
}

}  // namespace

int main(int argc, char **argv)
{
    int port = -1;
    int opt;
    while ((opt = getopt(argc, argv, "p:d:l:b:a:")) != -1) {
        switch (opt) {
        case 'p':
            port = atoi(optarg);
            break;
        case 'd':
            g_docRoot = optarg;
            break;
        case 'l':
            g_logFile = optarg;
            break;
        case 'b':
            g_busyStatus = atoi(optarg);
            break;
        case 'a':
            g_retryAfter = atoi(optarg);
            break;
        default:
            Usage();
            return 2;
        }
    }
    if (port <= 0 || port > 65535) {
        Usage();
        return 2;
    }
    signal(SIGCHLD, SIG_IGN);  // children are reaped by the kernel
    signal(SIGPIPE, SIG_IGN);

    int ls = socket(AF_INET, SOCK_STREAM, 0);
    if (ls < 0) {
        perror("faulthttpd: socket");
        return 1;
    }
    int one = 1;
    setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    struct sockaddr_in addr;
    memset(&addr, 0, sizeof(addr));
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(ls, reinterpret_cast<struct sockaddr *>(&addr), sizeof(addr)) != 0 || listen(ls, 64) != 0) {
        perror("faulthttpd: bind");
        return 1;
    }
    for (;;) {
        int fd = accept(ls, nullptr, nullptr);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            perror("faulthttpd: accept");
            return 1;
        }
        pid_t pid = fork();
        if (pid == 0) {
            close(ls);
            Serve(fd);
            _exit(0);
        }
        close(fd);
    }
}
