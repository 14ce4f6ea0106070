#pragma once

#include <QJsonValue>
#include <QObject>
#include <QString>

namespace kq::live {

// A caller or agent shown as one line: given as a string, or as a party object (its name when
// present, even empty, else its number).
struct Named {
    Q_GADGET
    Q_PROPERTY(QString text MEMBER text)

public:
    QString text{};

    static Named fromJson(const QJsonValue& value, const QString& path);
    bool operator==(const Named& other) const;
};

} // namespace kq::live
