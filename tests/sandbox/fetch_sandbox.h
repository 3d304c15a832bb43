// Pieces shared by the transfer tests: the fetch probe copied into the
// sandbox, server start-up snippets and result helpers.
#pragma once
#include <string>

#include "sandbox/sandbox.h"

inline SandboxOptions FetchOptions(int timeoutSeconds = 120)
{
    SandboxOptions o;
    o.timeoutSeconds = timeoutSeconds;
    o.files.push_back({BuildPath("tests/servers/fetchprobe"), "/usr/bin/fetchprobe"});
    return o;
}

// The value printed after the last "ret=".
inline std::string Ret(const std::string &out)
{
    std::string::size_type p = out.rfind("ret=");
    return (p == std::string::npos) ? "none" : out.substr(p + 4, out.find('\n', p) - p - 4);
}

// Waits until something listens on a TCP port of 127.0.0.1.
inline std::string WaitPort(int port)
{
    return "for i in $(seq 50); do nc -z 127.0.0.1 " + std::to_string(port) +
           " 2>/dev/null && break; sleep 0.1; done\n";
}

// The servers log each request through syslog into /out/syslog; the
// transfer tools themselves are busybox applets that no PATH entry can wrap.
inline const char *StartSyslog()
{
    return "syslogd -n -O /out/syslog &\nsleep 0.2\n";
}

// Counts the lines of text that hold part.
inline int CountOf(const std::string &text, const std::string &part)
{
    int n = 0;
    for (std::string::size_type p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) {
        n++;
    }
    return n;
}

inline const char *StartTftpd()
{
    return "mkdir -p /srv/tftp\nin.tftpd -4 -L -v -s /srv/tftp &\nsleep 0.3\n";
}

// Anonymous-only FTP rooted at /srv/ftp: user "anonymous" gets in with any
// password, every other user is refused.
inline std::string StartVsftpd()
{
    return std::string("mkdir -p /srv/ftp; chmod 555 /srv/ftp\n"
                       "cat > /etc/vsftpd.conf <<'CONF'\n"
                       "listen=YES\nlisten_address=127.0.0.1\nanonymous_enable=YES") +
           "\nanon_root=/srv/ftp\nlocal_enable=NO\nwrite_enable=NO\nseccomp_sandbox=NO\n"
           "secure_chroot_dir=/usr/share/empty\nnopriv_user=nobody\nftp_username=ftp\n"
           "xferlog_enable=YES\nlog_ftp_protocol=YES\nvsftpd_log_file=/out/vsftpd.log\n"
           "CONF\nvsftpd /etc/vsftpd.conf &\n" +
           WaitPort(21);
}
