#pragma once

#include <QObject>
#include <QString>

#include <optional>
#include <tuple>

namespace kq {
class JsonReader;
}

namespace kq::live {

// One end of a call, or a conference participant.
struct Party {
    Q_GADGET
    Q_PROPERTY(QString number MEMBER number)

public:
    QString number{};
    std::optional<QString> name{};
    std::optional<QString> userId{};

    static Party read(const JsonReader& r);
    auto fields() const { return std::tie(number, name, userId); }
    bool operator==(const Party& other) const;
};

} // namespace kq::live
