/*
 * Watches with inotify the folders that hold the given files, and the folders of the targets of
 * those that are symbolic links, and calls back when an event names one of those files. open()
 * adds one watch per folder and collects the file names that matter under it. libre's loop calls
 * onReadable, which drains the descriptor in read(). On a match, read() closes and reopens every
 * watch before calling back, so a link that now points elsewhere is followed.
 */
#include "core/LookupFilesWatch.h"

#include "core/CoreLogging.h"
#include "core/Libre.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace kq::core {

LookupFilesWatch::LookupFilesWatch(std::vector<QByteArray> files, std::function<void()> changed)
    : m_files(std::move(files)), m_changed(std::move(changed))
{}

LookupFilesWatch::~LookupFilesWatch()
{
    close();
}

bool LookupFilesWatch::open()
{
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0)
        return false;
    // A file is written in place, replaced (renamed over) or re-created: its folder is watched
    // for its name. A symbolic link (resolv.conf often is one) is watched for too, where it
    // points now.
    const auto watch = [this](const std::string& path) {
        // For "/etc/hosts" the folder is "/etc" and the name "hosts"; for "hosts", with no slash,
        // the folder is "." and the name the whole path.
        const std::size_t slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
        const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
        const int wd = inotify_add_watch(m_fd, folder.c_str(),
                                         IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE);
        if (wd < 0)
            return;
        // inotify gives the same descriptor for a folder added twice, as with two files in /etc,
        // so the name joins that folder's set instead of adding a second entry.
        for (auto& [existing, names] : m_watches) {
            if (existing == wd) {
                names.insert(name);
                return;
            }
        }
        m_watches.push_back({wd, {name}});
    };
    for (const QByteArray& file : m_files) {
        watch(file.toStdString());
        char real[PATH_MAX];
        // A file that is not a link resolves to itself and is not watched twice; one that cannot
        // be resolved keeps only its first watch.
        if (::realpath(file.constData(), real) && file != real)
            watch(real);
    }
    if (m_watches.empty() || fd_listen(m_fd, FD_READ, &LookupFilesWatch::onReadable, this) != 0) {
        coreLog(CoreLogLevel::Warn, QStringLiteral("name lookup settings are not watched"));
        return false;
    }
    return true;
}

void LookupFilesWatch::close()
{
    if (m_fd < 0)
        return;
    fd_close(m_fd);
    ::close(m_fd);
    m_fd = -1;
    m_watches.clear();
}

void LookupFilesWatch::onReadable(int, void* arg)
{
    static_cast<LookupFilesWatch*>(arg)->read();
}

void LookupFilesWatch::read()
{
    alignas(struct inotify_event) char buffer[4096];
    bool changed = false;
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
            // Each event is followed by len bytes of name, so the next one starts after both.
            at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
            // Events about the folder itself carry no name and cannot match a file.
            if (event->len == 0)
                continue;
            for (const auto& [wd, names] : m_watches)
                changed = changed || (wd == event->wd && names.count(event->name) > 0);
        }
    }
    if (!changed)
        return;
    // A link may point elsewhere now: watch afresh.
    close();
    if (!open())
        close();
    if (m_changed)
        m_changed();
}

} // namespace kq::core
