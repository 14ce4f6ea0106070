#pragma once

#include "data/Forwarding.h"
#include "session/DirectoryStore.h"
#include "session/Profile.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

namespace kq::ui {

// One forwarding rule as its row shows it.
struct ForwardingRuleValue {
    Q_GADGET
    QML_VALUE_TYPE(forwardingRule)
    Q_PROPERTY(bool on MEMBER on)
    Q_PROPERTY(QString label MEMBER label)
    Q_PROPERTY(QString number MEMBER number)

public:
    bool on = false;
    // Where the calls go, in words: "Off", a colleague's name, the number ...
    QString label;
    // The number of an outside-number target; empty for every other target.
    QString number;
    bool operator==(const ForwardingRuleValue&) const = default;
};

// The forwarding editor's copy of the four rules: edited here, compared with what the server
// last gave, and saved as a whole. Main thread.
class ForwardingDraft : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kq::Profile* profile READ profile WRITE setProfile NOTIFY sourcesChanged REQUIRED)
    Q_PROPERTY(kq::DirectoryStore* directory READ directory WRITE setDirectory NOTIFY sourcesChanged
                   REQUIRED)
    Q_PROPERTY(kq::ui::ForwardingRuleValue always READ always NOTIFY draftChanged)
    Q_PROPERTY(kq::ui::ForwardingRuleValue busy READ busy NOTIFY draftChanged)
    Q_PROPERTY(kq::ui::ForwardingRuleValue noAnswer READ noAnswer NOTIFY draftChanged)
    Q_PROPERTY(kq::ui::ForwardingRuleValue offline READ offline NOTIFY draftChanged)
    // The ring time before an unanswered call is forwarded; 0 while that rule is off.
    Q_PROPERTY(int ringSeconds READ ringSecondsValue NOTIFY draftChanged)
    Q_PROPERTY(bool canRingLonger READ canRingLonger NOTIFY draftChanged)
    Q_PROPERTY(bool canRingShorter READ canRingShorter NOTIFY draftChanged)
    // The draft differs from the rules the server last gave.
    Q_PROPERTY(bool edited READ edited NOTIFY draftChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)

public:
    enum class Rule { Always, Busy, NoAnswer, Offline };
    Q_ENUM(Rule)
    enum class Choice { Off, Voicemail, Colleague, Group, Number, Hangup };
    Q_ENUM(Choice)

    static constexpr qint64 shortestRing = 5;
    static constexpr qint64 longestRing = 300;
    static constexpr qint64 ringStep = 5;
    static constexpr qint64 firstRing = 20;

    explicit ForwardingDraft(QObject* parent = nullptr);
    ~ForwardingDraft() override;

    Profile* profile() const { return m_profile; }
    void setProfile(Profile* profile);
    DirectoryStore* directory() const { return m_directory; }
    void setDirectory(DirectoryStore* directory);

    const Forwarding& draft() const { return m_draft; }
    ForwardingRuleValue always() const { return value(m_draft.always); }
    ForwardingRuleValue busy() const { return value(m_draft.busy); }
    ForwardingRuleValue noAnswer() const;
    ForwardingRuleValue offline() const { return value(m_draft.offline); }
    qint64 ringSeconds() const { return m_draft.noAnswer ? m_draft.noAnswer->afterS : 0; }
    int ringSecondsValue() const { return int(ringSeconds()); }
    bool canRingLonger() const
    {
        return m_draft.noAnswer && m_draft.noAnswer->afterS < longestRing;
    }
    bool canRingShorter() const
    {
        return m_draft.noAnswer && m_draft.noAnswer->afterS > shortestRing;
    }
    bool edited() const;
    bool saving() const { return m_saving; }

    // The draft becomes the rules the server last gave.
    Q_INVOKABLE void load();
    // Sets a rule: off, the user's voicemail, the colleague or group with the id `value`, or
    // hang-up. A first target for the unanswered rule rings 20 s; another target keeps the time.
    Q_INVOKABLE void choose(kq::ui::ForwardingDraft::Rule rule,
                            kq::ui::ForwardingDraft::Choice choice, const QString& value = {});
    // What a typed or pasted text gives as a number to forward to: what the dial pad keeps of
    // a paste (its digits, "+", "*" and "#", in their order, wherever they stand), or "" when
    // that holds no digit ("Tel." or a "+" alone).
    Q_INVOKABLE static QString typedNumber(const QString& text);
    // Forwards to typedNumber() of the text. False, and nothing changes, when it gives none.
    Q_INVOKABLE bool chooseNumber(kq::ui::ForwardingDraft::Rule rule, const QString& text);
    // One step of 5 s longer (direction > 0) or shorter, kept within 5 to 300 s. A time the
    // server gave outside that range stays as it is until it is stepped.
    Q_INVOKABLE void stepRingTime(int direction);
    // Sends the draft. `saved` follows when the server took it and nothing was edited meanwhile;
    // edits made while it ran stay in the draft, to be saved next.
    Q_INVOKABLE void save();
    QCoro::Task<bool> saveDraft();

signals:
    void sourcesChanged();
    void draftChanged();
    void savingChanged();
    // The server holds the draft: the editor can close.
    void saved();

private:
    ForwardingRuleValue value(const std::optional<Target>& target) const;
    QString label(const Target& target) const;
    void setTarget(Rule rule, std::optional<Target> target);
    void setSaving(bool saving);

    QPointer<Profile> m_profile;
    QPointer<DirectoryStore> m_directory;
    Forwarding m_draft;
    bool m_saving = false;
};

} // namespace kq::ui
