#pragma once

#include <QMetaType>
#include <QString>

namespace kq {

// The SIP registration as every screen shows it (Phone::Registration).
struct PhoneRegistration {
    Q_GADGET
    Q_PROPERTY(Kind kind MEMBER kind)
    Q_PROPERTY(QString text MEMBER text)
public:
    enum class Kind { Failed, Off, Registering, Registered };
    Q_ENUM(Kind)

    Kind kind = Kind::Off;
    QString text; // why it failed; empty for the other kinds

    static PhoneRegistration failed(const QString& text) { return {Kind::Failed, text}; }
    static PhoneRegistration off() { return {Kind::Off, {}}; }
    static PhoneRegistration registering() { return {Kind::Registering, {}}; }
    static PhoneRegistration registered() { return {Kind::Registered, {}}; }

    bool operator==(const PhoneRegistration& o) const
    {
        return kind == o.kind && (kind != Kind::Failed || text == o.text);
    }
};

} // namespace kq
