#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace kq {

class JsonReader;

// The signed-in user's own part in the call.
struct CallLogRowMine {
    Q_GADGET
    Q_PROPERTY(QString role MEMBER role)
    Q_PROPERTY(bool answeredByMe MEMBER answeredByMe)

public:
    QString role{};
    bool answeredByMe = false;

    static CallLogRowMine read(const JsonReader& r);
    QJsonObject toJson() const;
    bool operator==(const CallLogRowMine&) const = default;
};

// One logged call, identified by `callUuid`. Times are the server's ISO 8601 texts.
struct CallLogRow {
    Q_GADGET
    Q_PROPERTY(QString callUuid MEMBER callUuid)
    Q_PROPERTY(QString from MEMBER from)
    Q_PROPERTY(QString to MEMBER to)
    Q_PROPERTY(QString direction MEMBER direction)
    Q_PROPERTY(QString startAt MEMBER startAt)

public:
    using Mine = CallLogRowMine;

    QString callUuid{};
    QString from{};
    QString to{};
    QString direction{};
    QString startAt{};
    std::optional<QString> answerAt{};
    std::optional<QString> endAt{};
    std::optional<QString> result{};
    std::optional<bool> voicemail{};
    std::optional<QString> fromName{};
    std::optional<QString> toName{};
    std::optional<Mine> mine{};
    std::optional<QString> answeredBy{};

    static CallLogRow read(const JsonReader& r);
    QJsonObject toJson() const;
    bool operator==(const CallLogRow&) const = default;
};

// One page of the server's call log. The same JSON form is the call history's cache file, so it
// is written as well as read; a row read back equals the row written.
struct CallLogPage {
    Q_GADGET

public:
    // Declared beside this type: moc cannot see gadgets nested in a class.
    using Row = CallLogRow;

    QList<Row> calls{};

    static CallLogPage read(const JsonReader& r);
    QJsonObject toJson() const;
    bool operator==(const CallLogPage&) const = default;
};

} // namespace kq
