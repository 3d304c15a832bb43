// Side-by-side timing of whole aes_decrypt commands in one run:
//   1. sampled mode over one region (64 MiB, interval 17 by default): our
//      `update aes_decrypt` against the straightforward per-byte reference
//      (bench/aes_reference.h), each as its own process on its own copy of
//      the same file; the outputs must be byte-identical;
//   2. six `update aes_decrypt` processes at once on disjoint regions of one
//      file, some of whose final gathers reach into the next region, against
//      the reference run region by region; the file must be byte-identical.
// Usage: aes_decrypt_compare_bench [--mib N] [--interval A] [--tool PATH]
//        aes_decrypt_compare_bench reference <the 12 aes_decrypt arguments>
// Exit status 0 only when the bytes match and the sampled-mode speed-up is
// at least 10.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "aes_reference.h"
#include "applets/aes.h"

extern char **environ;

namespace {

const uint64_t KEY_OFFSET = 128;

std::string Dir(const std::string &path) { return path.substr(0, path.rfind('/')); }

std::string SelfExe()
{
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0) {
        return "";
    }
    buf[n] = '\0';
    return buf;
}

// The reference as a command with the applet's arguments.
int ReferenceMain(int argc, char **argv)
{
    std::string file, keyFile;
    uint64_t start = 0, len = 0, a = 0, keyOff = 0;
    for (int i = 0; i + 1 < argc; ++i) {
        std::string o = argv[i];
        const char *v = argv[i + 1];
        if (o == "-f") file = v;
        if (o == "-s") start = strtoull(v, nullptr, 10);
        if (o == "-L") len = strtoull(v, nullptr, 10);
        if (o == "-S") a = strtoull(v, nullptr, 10);
        if (o == "-K") keyFile = v;
        if (o == "-p") keyOff = strtoull(v, nullptr, 10);
    }
    uint8_t rec[64], key[32];
    int kfd = open(keyFile.c_str(), O_RDONLY);
    if (kfd < 0 || pread(kfd, rec, 64, static_cast<off_t>(keyOff)) != 64) {
        fprintf(stderr, "reference: key file %s\n", keyFile.c_str());
        return 1;
    }
    close(kfd);
    AES_DeriveKey(rec, key);
    int fd = open(file.c_str(), O_RDWR);
    if (fd < 0) {
        return 1;
    }
    if (len == 0) {
        struct stat st;
        fstat(fd, &st);
        len = static_cast<uint64_t>(st.st_size) - start;
    }
    int r = aesref::DecryptRegion(fd, start, len, static_cast<uint32_t>(a), key);
    close(fd);
    return r == 0 ? 0 : 1;
}

struct Timed {
    double seconds;
    bool ok;
};

std::vector<std::string> Args(const std::string &prog, const std::string &first, const std::string &file,
                              uint64_t start, uint64_t len, uint32_t a, const std::string &keyFile)
{
    return {prog,  first, "-f", file, "-s", std::to_string(start), "-L", std::to_string(len), "-S",
            std::to_string(a), "-K", keyFile, "-p", std::to_string(KEY_OFFSET)};
}

pid_t Spawn(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    for (const auto &s : args) {
        argv.push_back(const_cast<char *>(s.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// Runs the commands at once and waits for all of them.
Timed RunAll(const std::vector<std::vector<std::string>> &cmds)
{
    auto t0 = std::chrono::steady_clock::now();
    std::vector<pid_t> pids;
    for (const auto &c : cmds) {
        pids.push_back(Spawn(c));
    }
    Timed t{0, true};
    for (pid_t p : pids) {
        int st = 0;
        if (p < 0 || waitpid(p, &st, 0) != p || !WIFEXITED(st) || WEXITSTATUS(st) != 0) {
            t.ok = false;
        }
    }
    t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return t;
}

void WriteRandom(const std::string &path, uint64_t size, uint64_t seed)
{
    std::vector<uint8_t> buf(1 << 20);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (uint64_t done = 0; done < size;) {
        size_t n = static_cast<size_t>(size - done < buf.size() ? size - done : buf.size());
        for (size_t i = 0; i < n; i += 8) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            memcpy(&buf[i], &x, n - i < 8 ? n - i : 8);
        }
        if (write(fd, buf.data(), n) != static_cast<ssize_t>(n)) {
            perror("write");
            exit(2);
        }
        done += n;
    }
    close(fd);
}

bool SameFiles(const std::string &a, const std::string &b)
{
    FILE *fa = fopen(a.c_str(), "rb");
    FILE *fb = fopen(b.c_str(), "rb");
    bool same = fa != nullptr && fb != nullptr;
    std::vector<char> x(1 << 20), y(1 << 20);
    while (same) {
        size_t na = fread(x.data(), 1, x.size(), fa);
        size_t nb = fread(y.data(), 1, y.size(), fb);
        if (na != nb || memcmp(x.data(), y.data(), na) != 0) {
            same = false;
        }
        if (na == 0) {
            break;
        }
    }
    if (fa) fclose(fa);
    if (fb) fclose(fb);
    return same;
}

bool Copy(const std::string &from, const std::string &to)
{
    std::string cmd = "cp '" + from + "' '" + to + "'";
    return system(cmd.c_str()) == 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && strcmp(argv[1], "reference") == 0) {
        return ReferenceMain(argc - 1, argv + 1);
    }
    uint64_t mib = 64;
    uint32_t a = 17;
    std::string self = SelfExe();
    std::string tool = Dir(Dir(self)) + "/update";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "--mib") == 0) mib = strtoull(argv[i + 1], nullptr, 10);
        if (strcmp(argv[i], "--interval") == 0) a = static_cast<uint32_t>(strtoul(argv[i + 1], nullptr, 10));
        if (strcmp(argv[i], "--tool") == 0) tool = argv[i + 1];
    }
    // Scratch files beside the benchmark in the build tree.
    std::string dir = Dir(self) + "/aes-scratch";
    mkdir(dir.c_str(), 0755);
    const std::string keyFile = dir + "/keyfac", src = dir + "/src.bin", ours = dir + "/ours.bin",
                      ref = dir + "/ref.bin";
    WriteRandom(keyFile, 192, 7);
    const uint64_t head = 5000, region = mib << 20;
    WriteRandom(src, head + region + 4096, 1);

    int fails = 0;
    // 1. One region, ours against the reference.
    if (!Copy(src, ours) || !Copy(src, ref)) {
        return 2;
    }
    Timed tRef = RunAll({Args(self, "reference", ref, head, region, a, keyFile)});
    Timed tOurs = RunAll({Args(tool, "aes_decrypt", ours, head, region, a, keyFile)});
    bool same1 = tRef.ok && tOurs.ok && SameFiles(ours, ref);
    bool changed = !SameFiles(ours, src);
    double ratio = tRef.seconds / tOurs.seconds;
    printf("sampled mode, %llu MiB region, interval %u\n", static_cast<unsigned long long>(mib), a);
    printf("  reference (one byte per system call): %8.3f s\n", tRef.seconds);
    printf("  update aes_decrypt:                   %8.3f s\n", tOurs.seconds);
    printf("  speed-up %.1fx, output %s, file %s\n", ratio, same1 ? "byte-identical" : "DIFFERENT",
           changed ? "changed" : "UNCHANGED");
    fails += (!same1 || !changed || ratio < 10.0) ? 1 : 0;

    // 2. Six instances at once on disjoint regions of one file. Lengths
    // ending 260 and 256 bytes past a whole unit reach 8 and 12 bytes into
    // the next region with their last gather; one region ends at the file
    // end with length 0.
    const uint64_t unit = 16ull * a;
    const uint64_t part = region / 6 / unit;
    const uint64_t tails[6] = {260, 0, 256 % unit, 100, 259 % unit, 0};
    std::vector<uint64_t> starts, lens;
    uint64_t pos = head;
    for (int i = 0; i < 6; ++i) {
        starts.push_back(pos);
        lens.push_back(i == 5 ? 0 : (part - 1) * unit + tails[i]);
        pos += lens.back();
    }
    if (!Copy(src, ours) || !Copy(src, ref)) {
        return 2;
    }
    std::vector<std::vector<std::string>> six;
    for (int i = 0; i < 6; ++i) {
        six.push_back(Args(tool, "aes_decrypt", ours, starts[i], lens[i], a, keyFile));
    }
    Timed tSix = RunAll(six);
    Timed tSerial{0, true};
    for (int i = 0; i < 6; ++i) {
        Timed t = RunAll({Args(self, "reference", ref, starts[i], lens[i], a, keyFile)});
        tSerial.seconds += t.seconds;
        tSerial.ok = tSerial.ok && t.ok;
    }
    bool same2 = tSix.ok && tSerial.ok && SameFiles(ours, ref);
    printf("six instances at once on disjoint regions of one file\n");
    printf("  reference, region by region:          %8.3f s\n", tSerial.seconds);
    printf("  six update aes_decrypt at once:       %8.3f s\n", tSix.seconds);
    printf("  output %s\n", same2 ? "byte-identical" : "DIFFERENT");
    fails += same2 ? 0 : 1;

    unlink(src.c_str());
    unlink(ours.c_str());
    unlink(ref.c_str());
    unlink(keyFile.c_str());
    rmdir(dir.c_str());
    return fails == 0 ? 0 : 1;
}
