#pragma once

#include <QByteArray>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kq::core {

// Tells when one of the files that say how names are looked up (resolv.conf, hosts) was
// written, replaced or re-created (inotify on their folders, and on the file a symbolic link
// of them points to). Driven by libre's loop; create, use and destroy it on the loop thread.
class LookupFilesWatch {
public:
    LookupFilesWatch(std::vector<QByteArray> files, std::function<void()> changed);
    ~LookupFilesWatch();
    LookupFilesWatch(const LookupFilesWatch&) = delete;
    LookupFilesWatch& operator=(const LookupFilesWatch&) = delete;

    // Starts watching; false (logged) when none of the files can be watched.
    bool open();
    void close();
    bool watching() const { return m_fd >= 0; }

private:
    void read();
    static void onReadable(int flags, void* arg);

    const std::vector<QByteArray> m_files;
    const std::function<void()> m_changed;
    int m_fd = -1;
    // Per watched folder, the names in it that matter.
    std::vector<std::pair<int, std::set<std::string>>> m_watches;
};

} // namespace kq::core
