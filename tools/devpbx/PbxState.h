#pragma once

#include <QJsonObject>
#include <QString>
#include <QTimer>

namespace kq::devpbx {

class DevPbx;

// What the dev PBX keeps between runs, in one file of a folder: the company with every change
// made to it (do-not-disturb, forwarding, devices, the call log), the OAuth tokens handed out
// and the SIP passwords, so that an app signed in before stays signed in and registered.
class PbxState {
public:
    explicit PbxState(QString folder);

    // The folder of the plain command-line run: "palvox-devpbx" in the user's data folder.
    static QString defaultFolder();
    QString folder() const { return m_folder; }
    QString file() const;

    // Forgets everything kept: the next load() finds nothing.
    bool wipe();
    // Restores the company and the tokens into `pbx`; false when nothing was kept (or it does
    // not read), leaving `pbx` as it was.
    bool load(DevPbx& pbx);
    // A password kept under `name`; made (and kept from the next save on) the first time.
    QString secret(const QString& name);
    // Writes the state of `pbx` now; false when the file cannot be written.
    bool save(const DevPbx& pbx);
    // Saves whenever something changed, checking every `intervalMs`, while `pbx` lives.
    void keepSaving(DevPbx& pbx, int intervalMs = 1000);

private:
    QString m_folder;
    QJsonObject m_secrets;
    QByteArray m_saved;
    QTimer m_timer;
};

} // namespace kq::devpbx
