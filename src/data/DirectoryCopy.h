#pragma once

#include "data/Directory.h"
#include "data/DirectoryContact.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace kq {

// The directory copy as held in memory: the directory's entries that have an extension, as
// contacts in file order (users, then groups, then flows), and the first of each extension, so
// that naming a caller is a hash look-up. It shares the directory it was made from (the session's
// look-ups by extension are this index too): what it adds is the index alone. Made wherever
// convenient (off the GUI thread: it grows with the company), then only read.
class DirectoryCopy {
public:
    DirectoryCopy() = default;
    explicit DirectoryCopy(Directory directory);
    // The copy read from its file: each contact an entry of the part its kind names.
    static DirectoryCopy fromContacts(const QList<DirectoryContact>& contacts);

    const Directory& directory() const { return m_directory; }
    bool isEmpty() const { return m_first.isEmpty(); }
    // Every contact, in file order.
    QList<DirectoryContact> contacts() const;
    // Calls `visit` with each contact in file order.
    template <class F> void forEach(F visit) const
    {
        for (int part = 0; part < 3; ++part)
            for (const Directory::Entry& entry : partAt(part))
                if (entry.extension_)
                    visit(contact(part, entry));
    }
    // The first contact whose id (extension) is this one.
    std::optional<DirectoryContact> find(const QString& id) const;
    // The position in directory().users of the first user with this extension; -1 when the
    // first entry with it is no user, or there is none.
    qsizetype userWithExtension(const QString& extension) const;
    // The copy's text on disk: a compact JSON list of {id, name, kind}.
    QByteArray text() const;

private:
    // Where an entry is: its part (users, groups, flows) and its position there.
    struct Place {
        int part = 0;
        qsizetype index = 0;
    };
    const QList<Directory::Entry>& partAt(int part) const;
    static DirectoryContact contact(int part, const Directory::Entry& entry);

    Directory m_directory;
    QHash<QString, Place> m_first;
};

} // namespace kq
