// What hostile pictures and hand-edited files cost where a user meets them: the time and peak
// memory of each picture decode (server tiles and the profile picture) with the reader the app
// used before (Qt's image readers behind a device that stops at the deadline) beside the one it
// uses now; the GUI thread's time while 40 address-book contacts with huge photos are read; the
// GUI thread's time per change of the local call list; the start with a huge call-log copy and
// a huge settings file; the peak memory of server answers far past their bound (lists and
// voicemail audio sent chunked, without end or a declared length, by a server in a process of its
// own on loopback); the recents screen on a call log with names of a megabyte. Each decode, each
// set of answers and each screen runs in a process of its own, for its own peak.
//
//   bench_hostile_input            everything, figures per run and the ratios
//   bench_hostile_input one ...    one decode (used by the above)
//   bench_hostile_input bounds     the answers past their bound only
//   bench_hostile_input names      the recents screen with huge names only
//   bench_hostile_input files      the start with hand-edited huge files only
//   bench_hostile_input serve      the hostile server (used by the above)
#include "RecentsModel.h"
#include "ShownDirectory.h"
#include "data/API.h"
#include "data/JsonReader.h"
#include "data/Recents.h"
#include "data/Settings.h"
#include "data/StoredFile.h"
#include "fakes/LargePictures.h"
#include "fakes/MemoryContactStore.h"
#include "fakes/SignedInDevPbx.h"
#include "platform/PictureDecoder.h"
#include "platform/PrivateFiles.h"
#include "session/Avatars.h"
#include "session/CallHistory.h"
#include "session/CallHistoryModel.h"
#include "session/SessionScope.h"
#include "telephony/PhoneContacts.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickView>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <ctime>
#include <memory>

#include <malloc.h>
#include <tuple>

namespace {

QTextStream out(stdout);

// CPU milliseconds of the calling thread.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000 + double(now.tv_nsec) / 1e6;
}

// The reader the app used before, as it was: Qt's reader of the format, behind a device that
// refuses to read once the deadline passed.
class DeadlineDevice : public QIODevice {
public:
    DeadlineDevice(const QByteArray& bytes, QDeadlineTimer deadline)
        : m_bytes(bytes), m_deadline(deadline)
    {}
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_bytes.size(); }

protected:
    qint64 readData(char* data, qint64 max) override
    {
        if (m_deadline.hasExpired())
            return -1;
        const qint64 count = std::clamp<qint64>(m_bytes.size() - pos(), 0, max);
        std::copy_n(m_bytes.constData() + pos(), count, data);
        return count;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    const QByteArray& m_bytes;
    QDeadlineTimer m_deadline;
};

QImage formerTile(const QByteArray& bytes, int side, std::chrono::milliseconds budget)
{
    const QByteArray format = kq::PictureDecoder::formatOf(bytes);
    DeadlineDevice device(bytes, QDeadlineTimer(budget));
    device.open(QIODevice::ReadOnly);
    QImageReader reader(&device, format);
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(int(qint64(4096) * 4096 * 8 / (1024 * 1024)) + 1);
    if (!reader.canRead())
        return {};
    const QSize size = reader.size();
    if (size.width() > side && size.height() > side)
        reader.setScaledSize(size.scaled(side, side, Qt::KeepAspectRatioByExpanding));
    return reader.read();
}

// The profile picture's decoder before: any format Qt reads, bounded in memory only.
QImage formerPicked(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(256);
    const QSize stored = reader.size();
    if (stored.isValid() && std::max(stored.width(), stored.height()) > 4096)
        reader.setScaledSize(stored.scaled(4096, 4096, Qt::KeepAspectRatio));
    return reader.read();
}

QImage pickedNow(const QByteArray& bytes)
{
    kq::PictureDecoder::Budget budget;
    budget.maxBytes = 64 * 1024 * 1024;
    budget.maxSide = 16384;
    budget.maxPixels = 200'000'000;
    budget.maxMemory = qint64(256) * 1024 * 1024;
    budget.time = std::chrono::milliseconds(10000);
    return kq::PictureDecoder::decodeWithin(bytes, 4096, budget);
}

// The pictures of the attacks, made once into `dir`.
QString picture(const QString& dir, const QString& kind)
{
    const QString path = dir + u'/' + kind;
    if (QFile::exists(path))
        return path;
    QByteArray bytes;
    if (kind == QLatin1String("png16"))
        bytes =
            kq::fakes::encoded(kq::fakes::busyPicture({4096, 4096}, QImage::Format_RGBA64), "PNG");
    else if (kind == QLatin1String("jpeg-progressive"))
        bytes = kq::fakes::encoded(kq::fakes::busyPicture({4096, 4096}, QImage::Format_RGB32),
                                   "JPEG", true);
    else if (kind == QLatin1String("gif"))
        bytes = kq::fakes::gifPicture({4096, 4096}, Qt::darkCyan);
    else if (kind == QLatin1String("webp"))
        bytes =
            kq::fakes::encoded(kq::fakes::busyPicture({4096, 4096}, QImage::Format_RGB32), "WEBP");
    else if (kind == QLatin1String("png-chunk")) {
        // 286 bytes: a picture whose one chunk claims far more than the file holds.
        QImage small(8, 8, QImage::Format_RGB32);
        small.fill(Qt::gray);
        bytes = kq::fakes::encoded(small, "PNG");
        const qsizetype idat = bytes.indexOf("IDAT") - 4;
        bytes.replace(idat, 4, QByteArray("\x7f\xff\xff\xff", 4));
        bytes.append(QByteArray(286 - bytes.size(), '\0'));
    }
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

// A figure of this process's memory, in kB: "VmHWM" (its peak resident) or "VmRSS".
qint64 statusKb(const QByteArray& field = "VmHWM")
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong();
    return 0;
}

qint64 peakKb()
{
    return statusKb();
}

// One decode in this process, within a time budget of `ms`: "<ms> <peak MB> <decoded>".
int one(const QString& decoder, const QString& use, const QString& path, int budgetMs)
{
    const std::chrono::milliseconds budget(budgetMs);
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    const qint64 before = peakKb();
    QElapsedTimer timer;
    timer.start();
    QImage image;
    if (use == QLatin1String("tile"))
        image = decoder == QLatin1String("before") ? formerTile(bytes, 256, budget) : [&] {
            kq::PictureDecoder::Budget within;
            within.time = budget;
            return kq::PictureDecoder::decode(bytes, 256, within);
        }();
    else
        image = decoder == QLatin1String("before") ? formerPicked(bytes) : pickedNow(bytes);
    const qint64 ms = timer.elapsed();
    out << ms << ' ' << (peakKb() - before) / 1024 << ' ' << (image.isNull() ? 0 : 1) << '\n';
    return 0;
}

void decodes(const QString& self, const QString& dir, int runs)
{
    out << "Picture decodes, 4096 x 4096 (ms, peak MB above the start, decoded), within the "
           "time budget given:\n";
    const QList<std::tuple<QString, QString, int>> cases{
        {"png16", "tile", 3000},    {"jpeg-progressive", "tile", 3000},
        {"gif", "tile", 3000},      {"webp", "tile", 3000},
        {"png16", "tile", 100},     {"jpeg-progressive", "tile", 100},
        {"gif", "tile", 100},       {"webp", "tile", 100},
        {"png16", "picked", 10000}, {"png-chunk", "picked", 10000}};
    for (const auto& [kind, use, budget] : cases) {
        const QString path = picture(dir, kind);
        for (const QString& decoder : {QStringLiteral("before"), QStringLiteral("now")}) {
            out << QStringLiteral("  %1 as %2 %3 ms, %4:")
                       .arg(kind, -16)
                       .arg(use, -6)
                       .arg(budget, 5)
                       .arg(decoder, -6);
            for (int run = 0; run < runs; ++run) {
                QProcess child;
                child.start(self, {"one", decoder, use, path, QString::number(budget)});
                child.waitForFinished(120000);
                out << "  " << child.readAllStandardOutput().trimmed();
            }
            out << '\n';
            out.flush();
        }
    }
}

// The GUI thread while the address book's 40 contacts with 4096 x 4096 16-bit PNG photos are
// read and shown: before, each photo went to the view as it was and was decoded there.
void contacts(const QString& dir)
{
    QFile file(picture(dir, QStringLiteral("png16")));
    file.open(QIODevice::ReadOnly);
    const QByteArray photo = file.readAll();
    auto store = std::make_shared<kq::fakes::MemoryContactStore>();
    for (int i = 0; i < 40; ++i) {
        QByteArray own = photo;
        own.append(char(i)); // 40 photos, not one
        store->addContact(QStringLiteral("Person %1").arg(i),
                          {QStringLiteral("55500%1").arg(i, 5, 10, QLatin1Char('0'))}, own);
    }
    kq::PhoneContacts contacts(store);
    QElapsedTimer timer;
    timer.start();
    const double cpu = threadCpuMs();
    QCoro::waitFor(contacts.load());
    const double guiMs = threadCpuMs() - cpu;
    out << QStringLiteral("Contacts, 40 photos of 4096 x 4096 16-bit PNG:\n"
                          "  now: GUI thread CPU %1 ms while all tiles were made in %2 ms\n")
               .arg(guiMs, 0, 'f', 1)
               .arg(timer.elapsed());
    timer.restart();
    int decoded = 0;
    for (int i = 0; i < 3; ++i)
        decoded += formerTile(photo, 40, std::chrono::milliseconds(3000)).isNull() ? 0 : 1;
    out << QStringLiteral("  before: each photo decoded on the GUI thread at 40 px: %1 ms each "
                          "(%2 of 3 decoded), x 40 = %3 s of frozen window\n")
               .arg(timer.elapsed() / 3)
               .arg(decoded)
               .arg(timer.elapsed() / 3 * 40 / 1000.0, 0, 'f', 1);
}

// The GUI thread's time per change of the call list: before, each change set the list in the
// settings file and synced it there (QSettings::sync: lock, flushes, rename).
void recents(const QString& dir)
{
    const QString settings = dir + QStringLiteral("/recents-kq.ini");
    kq::Settings::setFilePath(settings);
    kq::Recents list(dir + QStringLiteral("/data/recents.v1.json"));
    for (int i = 0; i < kq::Recents::maxEntries; ++i)
        list.add(QUuid::createUuid(), QStringLiteral("+41 44 000 %1").arg(i), std::nullopt, false);
    kq::PrivateFiles::finishWrites();
    QList<double> before;
    QList<double> now;
    QElapsedTimer timer;
    for (int call = 0; call < 30; ++call) {
        const QUuid id = QUuid::createUuid();
        for (int change = 0; change < 3; ++change) {
            timer.start();
            if (change == 0)
                list.add(id, QStringLiteral("+41 44 123 45 67"), QStringLiteral("Ann"), true);
            else if (change == 1)
                list.markConnected(id, QDateTime::currentDateTimeUtc());
            else
                list.finish(id);
            now << timer.nsecsElapsed() / 1e6;
            timer.start();
            kq::Settings().setValue(kq::Recents::key(), kq::Recents::encode(list.entries()));
            before << timer.nsecsElapsed() / 1e6;
        }
        // A call's changes are seconds apart: each write has landed before the next call.
        kq::PrivateFiles::finishWrites();
    }
    const auto describe = [](QList<double> ms) {
        std::sort(ms.begin(), ms.end());
        return QStringLiteral("median %1 ms, p95 %2 ms, max %3 ms")
            .arg(ms.at(ms.size() / 2), 0, 'f', 2)
            .arg(ms.at(ms.size() * 95 / 100), 0, 'f', 2)
            .arg(ms.last(), 0, 'f', 2);
    };
    out << "Local call list, GUI thread per change (200 calls kept, 90 changes):\n"
        << "  before (set in the settings and synced): " << describe(before) << '\n'
        << "  now (written on the private files' thread): " << describe(now) << '\n';
}

class NoScope final : public kq::SessionScope {
public:
    explicit NoScope(kq::API* api = nullptr) : m_api(api) {}
    kq::API* api() const override { return m_api; }
    quint64 generation() const override { return 1; }
    std::optional<kq::Me> me() const override { return std::nullopt; }
    void signedOutByServer() override {}

private:
    kq::API* m_api;
};

// `count` server pictures of 8 MB each asked for at once, as a list asks for its rows'
// pictures, in this process: "<ms> <peak MB> <tiles made>". Before, every download ran at once
// and each picture was held until Qt's reader, two at a time, had decoded it; now they go
// through the session's pictures.
int inFlight(const QString& how, int count)
{
    QImage noise(1400, 1400, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, qRgb((x * 131 + y * 17) % 256, (x * y) % 256, (x ^ y) % 256));
    QByteArray picture = kq::fakes::encoded(noise, "JPEG");
    picture.append(QByteArray(8 * 1024 * 1024 - 1 - picture.size(), '\0'));
    const qint64 before = peakKb();
    QElapsedTimer timer;
    timer.start();
    int made = 0;
    if (how == QLatin1String("before")) {
        QThreadPool decoders;
        decoders.setMaxThreadCount(2);
        QList<QFuture<QImage>> tiles;
        for (int i = 0; i < count; ++i) {
            QByteArray own = picture;
            own[own.size() - 1] = char(i); // each its own download
            tiles.append(QtConcurrent::run(&decoders, [own] {
                return formerTile(own, 256, std::chrono::milliseconds(3000));
            }));
        }
        for (QFuture<QImage>& tile : tiles)
            made += tile.result().isNull() ? 0 : 1;
    } else {
        kq::fakes::SignedInDevPbx signedIn;
        if (!signedIn.start())
            return 1;
        NoScope scope(signedIn.api.get());
        kq::Avatars avatars(scope);
        QList<kq::AvatarRef> refs;
        for (int i = 0; i < count; ++i) {
            const QString route = QStringLiteral("api/pictures/p%1").arg(i);
            signedIn.pbx->setFault(
                "GET", route,
                kq::devpbx::Fault::answer(kq::devpbx::HttpReply::bytes(picture, "image/jpeg"), -1));
            refs.append({u'/' + route, QStringLiteral("1")});
        }
        int ended = 0;
        QObject::connect(&avatars, &kq::Avatars::fetchEnded, [&] { ++ended; });
        for (const kq::AvatarRef& ref : refs)
            [[maybe_unused]] auto fetch = avatars.avatarImage(ref);
        QDeadlineTimer deadline(std::chrono::minutes(5));
        while (ended < count && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        for (const kq::AvatarRef& ref : refs)
            made += avatars.cachedImage(ref) ? 1 : 0;
    }
    out << timer.elapsed() << ' ' << (peakKb() - before) / 1024 << ' ' << made << '\n';
    return 0;
}

void pictureBursts(const QString& self, int runs)
{
    out << "Server pictures of 8 MB asked for at once (ms, peak MB above the start, tiles "
           "made):\n";
    for (const int count : {24, 120}) {
        for (const QString& how : {QStringLiteral("before"), QStringLiteral("now")}) {
            out << QStringLiteral("  %1 pictures, %2:").arg(count, 3).arg(how, -6);
            for (int run = 0; run < runs; ++run) {
                QProcess child;
                child.start(self, {"inflight", how, QString::number(count)});
                child.waitForFinished(600000);
                out << "  " << child.readAllStandardOutput().trimmed();
            }
            out << '\n';
            out.flush();
        }
    }
}

// The start with hand-edited huge files: a 200 MB copy of the call log and a settings file
// with a 100 MB value.
void hugeFiles(const QString& dir)
{
    const QString calls = dir + QStringLiteral("/calls.v1.json");
    {
        const QJsonObject row{{"callUuid", "c"},
                              {"from", "+41 44 000 00 00"},
                              {"to", "201"},
                              {"direction", "inbound"},
                              {"startAt", "2026-01-01T10:00:00Z"}};
        QFile file(calls);
        file.open(QIODevice::WriteOnly);
        file.write(R"({"calls":[)");
        const QByteArray one = QJsonDocument(row).toJson(QJsonDocument::Compact);
        for (qint64 written = 0; written < 200LL * 1024 * 1024; written += one.size() + 1)
            file.write(one + ',');
        file.write(one + "]}");
    }
    // The path of now first: what the path of before frees would be counted in it.
    NoScope scope;
    QElapsedTimer timer;
    timer.start();
    const double cpu = threadCpuMs();
    {
        kq::CallHistory history(scope, calls);
        const double guiMs = threadCpuMs() - cpu;
        QSignalSpy read(&history, &kq::CallHistory::cacheReadFinished);
        if (!history.cacheRead())
            read.wait(60000);
        out << QStringLiteral("Call log copy of 200 MB:\n  now: GUI thread %1 ms; set aside "
                              "in %2 ms\n")
                   .arg(guiMs, 0, 'f', 2)
                   .arg(timer.elapsed());
    }
    QFile::rename(kq::StoredFile::asidePath(calls), calls);
    timer.restart();
    {
        QFile file(calls);
        file.open(QIODevice::ReadOnly);
        const auto page = kq::JsonReader::readDocument<kq::CallLogPage>(file.readAll());
        out << QStringLiteral("  before (read and decoded on the GUI thread): %1 ms, %2 rows\n")
                   .arg(timer.elapsed())
                   .arg(page.calls.size());
    }

    // Two files, not one: QSettings keeps what it read of a path for the next reader.
    const auto hugeIni = [&](const QString& name) {
        const QString path = dir + u'/' + name;
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("[General]\nkq.deviceServer=x\nbig=");
        file.write(QByteArray(100 * 1024 * 1024, 'x'));
        file.write("\n");
        return path;
    };
    kq::Settings::setFilePath(hugeIni(QStringLiteral("now-kq.ini")));
    timer.restart();
    {
        kq::Settings settings;
        const bool kept = settings.contains(QStringLiteral("kq.deviceServer"));
        const qint64 read = timer.elapsed();
        timer.restart();
        settings.setValue(QStringLiteral("mac.menuBar"), QStringLiteral("true"));
        out << QStringLiteral("Settings file with a 100 MB value:\n  now: first read %1 ms (the "
                              "value dropped, the one beside it %2), each change %3 ms\n")
                   .arg(read)
                   .arg(kept ? QStringLiteral("kept") : QStringLiteral("lost"))
                   .arg(timer.elapsed());
    }
    const QString former = hugeIni(QStringLiteral("before-kq.ini"));
    timer.restart();
    QSettings settings(former, QSettings::IniFormat);
    settings.value(QStringLiteral("kq.deviceServer"));
    const qint64 read = timer.elapsed();
    timer.restart();
    settings.setValue(QStringLiteral("mac.menuBar"), QStringLiteral("true"));
    settings.sync();
    out << QStringLiteral("  before: first read %1 ms, each change %2 ms\n")
               .arg(read)
               .arg(timer.elapsed());
}

} // namespace

namespace kq {

// The history's rows set as an answer sets them.
class CallHistoryTestAccess {
public:
    static void setRows(CallHistory& history, const QList<CallLogRow>& rows)
    {
        history.setRows(rows);
    }
};

} // namespace kq

namespace {

// The recents screen shown on a page of 50 calls, every third from a caller whose name the
// server made a megabyte long, in this process: the GUI thread's CPU time until the screen's
// first frame, the same when it is shown again, and the peak resident memory, "<ms> <ms again>
// <peak MB>". Before, the rows held the names as the server sent them; now, as the reader gives
// them.
int recentsShown(const QString& how)
{
    kq::bench::ScreenSetting screen;
    const QString huge = QStringLiteral("Caller ").repeated(1024 * 1024 / 7);
    QJsonArray calls;
    for (int i = 0; i < 50; ++i)
        calls.append(
            QJsonObject{{"callUuid", QStringLiteral("c%1").arg(i)},
                        {"from", QStringLiteral("2%1").arg(i, 2, 10, QLatin1Char('0'))},
                        {"to", "200"},
                        {"direction", "inbound"},
                        {"startAt", QDateTime(QDate(2026, 12, 14), QTime(12, 0), Qt::UTC)
                                        .addSecs(-60 * i)
                                        .toString(Qt::ISODate)},
                        {"fromName", i % 3 == 0 ? huge : QStringLiteral("Caller %1").arg(i)}});
    QList<kq::CallLogRow> rows =
        kq::JsonReader::readDocument<kq::CallLogPage>(
            QJsonDocument(QJsonObject{{"calls", calls}}).toJson(QJsonDocument::Compact))
            .calls;
    if (how == QLatin1String("before"))
        for (qsizetype i = 0; i < rows.size(); ++i)
            rows[i].fromName = calls.at(i)[QStringLiteral("fromName")].toString();
    calls = {};

    QTemporaryDir dir;
    NoScope scope;
    kq::CallHistory history(scope, dir.filePath(QStringLiteral("calls.v1.json")));
    QSignalSpy read(&history, &kq::CallHistory::cacheReadFinished);
    if (!history.cacheRead())
        read.wait(10000);
    kq::CallHistoryTestAccess::setRows(history, rows);
    rows = {};
    kq::Recents local(dir.filePath(QStringLiteral("recents.v1.json")));
    kq::CallHistoryModel merged(history, local);
    merged.setIdentity({QStringLiteral("200"), {QStringLiteral("200")}, QStringLiteral("Mia")});
    kq::RecentsModel recents;
    recents.setSourceModel(&merged);

    QList<double> shown;
    for (int showing = 0; showing < 2; ++showing) {
        const double cpu = threadCpuMs();
        QQuickView view;
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.setInitialProperties({{"model", QVariant::fromValue(&recents)},
                                   {"loading", false},
                                   {"hasLoaded", true},
                                   {"lastError", QString()}});
        view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Palvox/Ui/Browse/RecentsView.qml")));
        if (view.status() != QQuickView::Ready)
            return 1;
        view.resize(480, 720);
        view.show();
        kq::bench::nextFrame(view);
        shown << threadCpuMs() - cpu;
    }
    out << qRound(shown.at(0)) << ' ' << qRound(shown.at(1)) << ' ' << peakKb() / 1024 << '\n';
    return 0;
}

void recentsScreen(const QString& self, int runs)
{
    out << "Recents shown on 50 calls, every third name 1 MB long (GUI thread CPU ms to the first "
           "frame, again when shown again, peak resident MB):\n";
    for (const QString& how : {QStringLiteral("before"), QStringLiteral("now")}) {
        out << QStringLiteral("  %1:").arg(how, -6);
        for (int run = 0; run < runs; ++run) {
            QProcess child;
            child.start(self, {"recents", how});
            child.waitForFinished(600000);
            out << "  " << child.readAllStandardOutput().trimmed();
        }
        out << '\n';
        out.flush();
    }
}

// The hostile server: every request is answered with 200 and a body of `megabytes` (0: without
// end), sent chunked as fast as the client takes it; with `declared`, the length is given in
// Content-Length instead. Its own memory stays small: a chunk is written when less than a
// megabyte waits. Prints its port, then serves until killed.
int serve()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost))
        return 1;
    out << server.serverPort() << Qt::endl;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            auto sent = std::make_shared<qint64>(-1);
            auto total = std::make_shared<qint64>(0);
            auto chunked = std::make_shared<bool>(true);
            const QByteArray chunk = QByteArray(64 * 1024 - 2, 'x').prepend("[{").append("},");
            const auto pump = [socket, sent, total, chunked, chunk] {
                while (*sent >= 0 && socket->bytesToWrite() < 1024 * 1024 &&
                       (*total == 0 || *sent < *total)) {
                    if (*chunked)
                        socket->write(QByteArray::number(chunk.size(), 16) + "\r\n" + chunk +
                                      "\r\n");
                    else
                        socket->write(chunk);
                    *sent += chunk.size();
                }
            };
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, pump);
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(
                socket, &QTcpSocket::readyRead, socket, [socket, sent, total, chunked, pump] {
                    if (*sent >= 0 || !socket->peek(64 * 1024).contains("\r\n\r\n"))
                        return;
                    const QByteArray request = socket->readAll();
                    // GET /<kind>/<megabytes>[/declared]
                    const QList<QByteArray> path = request.split(' ').value(1).split('/');
                    *total = path.value(2).toLongLong() * 1024 * 1024;
                    *chunked = path.value(3) != "declared";
                    const QByteArray type =
                        path.value(1) == "audio" ? "audio/wav" : "application/json";
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: " + type +
                                  (*chunked ? QByteArray("\r\nTransfer-Encoding: chunked")
                                            : "\r\nContent-Length: " + QByteArray::number(*total)) +
                                  "\r\n\r\n");
                    *sent = 0;
                    pump();
                });
        }
    });
    return QCoreApplication::exec();
}

// `count` answers of `path` ("list/300") asked for at once from the server at `port`, each read
// up to its kind's bound: "<peak MB> <resident MB before> <outcomes>", in this process.
int answers(const QString& path, int count, int port)
{
    // The app's allocator setting (FreedMemory::shareArenas).
    mallopt(M_ARENA_MAX, 2);
    // Another origin than the API's own: no token is asked for.
    kq::API api(QUrl(QStringLiteral("http://127.0.0.2:9/")));
    const kq::API::AnswerKind kind = path.startsWith(QLatin1String("audio"))
                                         ? kq::API::AnswerKind::Audio
                                         : kq::API::AnswerKind::List;
    const QString url = QStringLiteral("http://127.0.0.1:%1/%2").arg(port).arg(path);
    const qint64 before = statusKb("VmRSS");
    QStringList outcomes;
    int ended = 0;
    const auto one = [&]() -> QCoro::Task<> {
        try {
            const kq::API::Answer answer = co_await api.send(url, "GET", std::nullopt, {}, kind);
            outcomes.append(QStringLiteral("%1MB").arg(answer.body.size() / 1024 / 1024));
        } catch (const std::exception& error) {
            outcomes.append(QString::fromUtf8(error.what()).left(40));
        }
        ++ended;
    };
    for (int i = 0; i < count; ++i)
        [[maybe_unused]] auto task = one();
    QDeadlineTimer deadline(std::chrono::minutes(5));
    while (ended < count && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    outcomes.removeDuplicates();
    out << peakKb() / 1024 << ' ' << before / 1024 << ' ' << outcomes.join(u'|') << '\n';
    return 0;
}

void answerBounds(const QString& self, int runs)
{
    QProcess server;
    server.start(self, {QStringLiteral("serve")});
    if (!server.waitForReadyRead(10000))
        return;
    const QString port = QString::fromLatin1(server.readLine().trimmed());
    out << "Answers past their bound (peak resident MB, resident MB before, outcome), the list's "
           "bound 32 MB, the audio's 64 MB:\n";
    const QList<std::tuple<QString, QString, int>> cases{
        {"4 lists of 300 MB, chunked", "list/300", 4},
        {"1 list of 300 MB, chunked", "list/300", 1},
        {"4 lists of 300 MB, declared", "list/300/declared", 4},
        {"4 lists of 24 MB, chunked", "list/24", 4},
        {"audio without end, chunked", "audio/0", 1},
    };
    for (const auto& [name, path, count] : cases) {
        out << QStringLiteral("  %1:").arg(name, -30);
        for (int run = 0; run < runs; ++run) {
            QProcess child;
            child.start(self, {"answers", path, QString::number(count), port});
            child.waitForFinished(600000);
            out << "  " << child.readAllStandardOutput().trimmed();
        }
        out << '\n';
        out.flush();
    }
    server.kill();
    server.waitForFinished();
}

} // namespace

int main(int argc, char* argv[])
{
    kq::bench::offscreenUnlessAsked();
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == QLatin1String("inflight"))
        return inFlight(args.value(2), args.value(3).toInt());
    if (args.value(1) == QLatin1String("one"))
        return one(args.value(2), args.value(3), args.value(4), args.value(5).toInt());
    if (args.value(1) == QLatin1String("serve"))
        return serve();
    if (args.value(1) == QLatin1String("recents"))
        return recentsShown(args.value(2));
    if (args.value(1) == QLatin1String("answers"))
        return answers(args.value(2), args.value(3).toInt(), args.value(4).toInt());
    // On the disk the user's files are on, not a memory file system.
    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/hostile-input-XXXXXX"));
    const int runs = qEnvironmentVariableIntValue("KQ_BENCH_RUNS") > 0
                         ? qEnvironmentVariableIntValue("KQ_BENCH_RUNS")
                         : 3;
    if (args.value(1) == QLatin1String("bounds")) {
        answerBounds(app.applicationFilePath(), runs);
        return 0;
    }
    if (args.value(1) == QLatin1String("names")) {
        recentsScreen(app.applicationFilePath(), runs);
        return 0;
    }
    if (args.value(1) == QLatin1String("files")) {
        hugeFiles(dir.path());
        return 0;
    }
    decodes(app.applicationFilePath(), dir.path(), runs);
    pictureBursts(app.applicationFilePath(), runs);
    contacts(dir.path());
    recents(dir.path());
    hugeFiles(dir.path());
    answerBounds(app.applicationFilePath(), runs);
    recentsScreen(app.applicationFilePath(), runs);
    kq::PrivateFiles::finishWrites();
    return 0;
}
