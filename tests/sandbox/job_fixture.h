// Whole update jobs in the sandbox on packages made by fwpack: the package
// builder, the device files a job needs and the server start-up snippets.
#pragma once
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "sandbox/sandbox.h"

namespace job {

inline int Run(const std::string &cmd)
{
    int st = system(cmd.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// A host command's exit status and output (standard error too).
struct Cmd {
    int status = -1;
    std::string out;
};
inline Cmd RunOut(const std::string &cmd)
{
    Cmd r;
    FILE *p = popen((cmd + " 2>&1").c_str(), "r");
    if (p == nullptr) {
        return r;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) {
        r.out.append(buf, n);
    }
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// Changes the byte at lAt of a file in place to its complement, so that it
// differs whatever was there. True when done.
inline bool FlipByte(const std::string &path, long lAt)
{
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    char c = 0;
    if (!f.seekg(lAt) || !f.get(c)) {
        return false;
    }
    c = static_cast<char>(~c);
    return static_cast<bool>(f.seekp(lAt)) && static_cast<bool>(f.put(c)) && static_cast<bool>(f.flush());
}

// What goes into one package.
struct PackageParams {
    std::string inner = "NVR-INNER-2";
    std::string pub = "B2130P05";
    std::string board = "Unknown";  // the sandbox has no /proc/board_type
    std::string encrypt = "NON";
    std::string tool;               // host file of the package's tool; "" for the built update
    size_t kernelBytes = 0;         // the kernel's length; 0 for the packager's own of 70000 bytes
    bool withTool = true;
    bool sign = true;
    bool boardCheck = true;         // false: fwpack leaves what cannot fit to the device to refuse
    std::string extra;              // more manifest lines ("image 10 = FILE\n")
};

// A key pair, its /.pub_key file and packages, in one scratch directory.
class Packager {
public:
    Packager() : m_dir(SandboxScratchDir())
    {
        std::ofstream(m_dir + "/uImage") << std::string(70000, 'k');
        std::ofstream(m_dir + "/program.img") << std::string(150000, 'p');
        m_ok = Run(Fwpack() + " keygen '" + m_dir + "/key.pem' '" + m_dir + "/pub_key' >/dev/null") == 0 &&
               Run(Fwpack() + " keygen '" + m_dir + "/other.pem' '" + m_dir + "/other_pub' >/dev/null") == 0;
    }
    static std::string Fwpack() { return BuildPath("tools/fwpack/fwpack"); }
    bool Ok() const { return m_ok; }
    const std::string &Dir() const { return m_dir; }
    std::string PubKey() const { return m_dir + "/pub_key"; }

    // Builds NAME from the parameters and returns its host path ("" on failure).
    std::string Build(const std::string &name, const PackageParams &params, const std::string &key = "key.pem")
    {
        std::string manifest = m_dir + "/" + name + ".manifest";
        std::string kernel = "uImage";
        if (params.kernelBytes != 0) {
            kernel = m_dir + "/" + name + ".kernel";
            mkdir(kernel.c_str(), 0755);
            kernel += "/uImage";  // the image's name in the package
            std::ofstream(kernel) << std::string(params.kernelBytes, 'k');
        }
        std::ofstream m(manifest);
        m << "inner_version = " << params.inner << "\nfield1 = x\npub_version = " << params.pub
          << "\nfield4 = k4\nencrypt = " << params.encrypt << "\nboard = " << params.board << "\nboard = OTHER\n"
          << "entries = 12\nimage 3 = " << kernel << "\nimage 4 = program.img\nkernel_format = raw\n";
        if (params.withTool) {
            m << "image 8 = " << (params.tool.empty() ? BuildPath("update") : params.tool) << " name=update\n";
        }
        m << params.extra;
        if (params.sign) {
            m << "sign_key = " << m_dir << "/" << key << "\n";
        }
        m.close();
        std::string out = m_dir + "/" + name;
        std::string opts = params.boardCheck ? "" : "--no-board-check ";
        if (Run(Fwpack() + " build " + opts + "'" + manifest + "' '" + out + "' >'" + out + ".log' 2>&1") != 0) {
            return "";
        }
        return out;
    }

private:
    std::string m_dir;
    bool m_ok = false;
};

// The running system: an older public version and a plain inner version.
inline std::string VersionFile(const std::string &dir, const std::string &inner = "NVR-INNER-1",
                               const std::string &pub = "B2129P30")
{
    std::string path = dir + "/version";
    std::ofstream(path) << "PUB:" << pub << "\nINN:" << inner << "\nBUILD:2026-12-01 10:00:00\n";
    return path;
}

inline const char *StartTftpd()
{
    return "mkdir -p /srv/tftp\nin.tftpd -4 -L -s /srv/tftp &\nsleep 0.3\n";
}

inline std::string WaitPort(int port)
{
    return "for i in $(seq 50); do nc -z 127.0.0.1 " + std::to_string(port) +
           " 2>/dev/null && break; sleep 0.1; done\n";
}

inline std::string StartVsftpd()
{
    return "mkdir -p /srv/ftp; chmod 555 /srv/ftp\n"
           "cat > /etc/vsftpd.conf <<'CONF'\n"
           "listen=YES\nlisten_address=127.0.0.1\nanonymous_enable=YES\nanon_root=/srv/ftp\nlocal_enable=NO\n"
           "write_enable=NO\nseccomp_sandbox=NO\nsecure_chroot_dir=/usr/share/empty\nnopriv_user=nobody\n"
           "ftp_username=ftp\n"
           "CONF\nmkdir -p /usr/share/empty\nvsftpd /etc/vsftpd.conf &\n" +
           WaitPort(21);
}

inline std::string StartLighttpd()
{
    return "mkdir -p /srv/www\n"
           "cat > /etc/lighttpd.conf <<'CONF'\n"
           "server.document-root = \"/srv/www\"\nserver.port = 8080\nserver.bind = \"127.0.0.1\"\n"
           "CONF\nlighttpd -D -f /etc/lighttpd.conf &\n" +
           WaitPort(8080);
}

}  // namespace job
