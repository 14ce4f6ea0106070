/*
 * Keeps a DevPbx's company data, OAuth token tables and generated secrets in one state.json inside
 * a folder, so a later run can pick them up again. load() pushes a stored snapshot into the PBX,
 * save() writes the current one and skips the disk when nothing changed since the last write, and
 * keepSaving() repeats save() on a timer. Secrets asked for with secret() go into the file only
 * with the next save.
 */
#include "devpbx/PbxState.h"

#include "devpbx/DevPbx.h"

#include <QDir>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUuid>

namespace kq::devpbx {

PbxState::PbxState(QString folder) : m_folder(std::move(folder)) {}

QString PbxState::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/palvox-devpbx");
}

QString PbxState::file() const
{
    return m_folder + QStringLiteral("/state.json");
}

bool PbxState::wipe()
{
    // m_saved is cleared as well, so the next save() writes even when the state matches what was
    // on disk before the wipe.
    m_secrets = {};
    m_saved.clear();
    return QDir(m_folder).removeRecursively();
}

bool PbxState::load(DevPbx& pbx)
{
    QFile in(file());
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QJsonObject state = QJsonDocument::fromJson(in.readAll()).object();
    const QJsonObject company = state.value(QStringLiteral("company")).toObject();
    // Unreadable JSON yields an empty object and so an empty company, which returns false before
    // the PBX is touched.
    if (company.isEmpty())
        return false;
    m_secrets = state.value(QStringLiteral("secrets")).toObject();
    pbx.setCompany(Company(company));
    pbx.oauth().restore(state.value(QStringLiteral("oauth")).toObject());
    return true;
}

QString PbxState::secret(const QString& name)
{
    QString value = m_secrets.value(name).toString();
    if (value.isEmpty()) {
        // The first 16 of the 32 hex digits of a new UUID, kept so later calls with the same name
        // return the same value.
        value = QUuid::createUuid().toString(QUuid::Id128).left(16);
        m_secrets.insert(name, value);
    }
    return value;
}

bool PbxState::save(const DevPbx& pbx)
{
    auto& server = const_cast<DevPbx&>(pbx);
    const QByteArray bytes =
        QJsonDocument(QJsonObject{{QStringLiteral("company"), server.company().data()},
                                  {QStringLiteral("oauth"), server.oauth().state()},
                                  {QStringLiteral("secrets"), m_secrets}})
            .toJson(QJsonDocument::Compact);
    // Comparing the compact bytes with the last write makes the periodic save cost no disk access
    // while nothing changes.
    if (bytes == m_saved)
        return true;
    QDir().mkpath(m_folder);
    // QSaveFile writes to a temporary file and only replaces state.json on commit, so a failed
    // write leaves the old file intact.
    QSaveFile out(file());
    // Tokens and passwords: the user's own.
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    out.write(bytes);
    if (!out.commit())
        return false;
    m_saved = bytes;
    return true;
}

void PbxState::keepSaving(DevPbx& pbx, int intervalMs)
{
    // Dropping the earlier connection keeps a second call from saving twice per tick; using pbx as
    // the context ends the connection when the PBX is destroyed.
    m_timer.disconnect();
    QObject::connect(&m_timer, &QTimer::timeout, &pbx, [this, &pbx] { save(pbx); });
    m_timer.start(intervalMs);
}

} // namespace kq::devpbx
