#include "live/PresenceFrameReader.h"

#include "data/JsonReader.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <array>
#include <utility>

namespace kq::live {

namespace {

// Deeper values are left to the general decoding.
constexpr int deepest = 64;

// A cursor over the frame's text that checks the JSON grammar as it goes. Any step that finds
// something it does not take sets `failed`; the steps after it do nothing.
class Cursor {
public:
    explicit Cursor(QByteArrayView text) : m_at(text.data()), m_end(text.data() + text.size()) {}

    bool fail()
    {
        m_failed = true;
        return false;
    }

    void space()
    {
        while (m_at < m_end && (*m_at == ' ' || *m_at == '\n' || *m_at == '\r' || *m_at == '\t'))
            ++m_at;
    }
    // The next character, after white space, if it is `c`.
    bool take(char c)
    {
        space();
        if (m_failed || m_at == m_end || *m_at != c)
            return false;
        ++m_at;
        return true;
    }
    bool expect(char c) { return take(c) || fail(); }
    bool atEnd()
    {
        space();
        return m_at == m_end;
    }

    // A string of printable ASCII without escapes: its characters.
    QByteArrayView plainString()
    {
        if (!expect('"'))
            return {};
        const char* begin = m_at;
        while (m_at < m_end && *m_at != '"') {
            const unsigned char c = static_cast<unsigned char>(*m_at);
            if (c < 0x20 || c >= 0x7f || c == '\\') {
                fail();
                return {};
            }
            ++m_at;
        }
        if (m_at == m_end) {
            fail();
            return {};
        }
        return QByteArrayView(begin, m_at++ - begin);
    }

    // An object, each member's value read by `member(key)`, which says whether it took it; false
    // when the object is not taken.
    template <class F> bool object(F&& member)
    {
        if (!expect('{'))
            return false;
        if (take('}'))
            return true;
        do {
            const QByteArrayView key = plainString();
            if (!expect(':') || !member(key))
                return fail();
        } while (take(','));
        return expect('}');
    }

    // Any value, checked and passed over; its text.
    QByteArrayView skipValue(int depth = 0)
    {
        space();
        const char* begin = m_at;
        if (m_failed || m_at == m_end || depth > deepest) {
            fail();
            return {};
        }
        switch (*m_at) {
        case '"':
            plainString();
            break;
        case '{':
            object([&](QByteArrayView) {
                skipValue(depth + 1);
                return true;
            });
            break;
        case '[':
            ++m_at;
            if (!take(']')) {
                do
                    skipValue(depth + 1);
                while (take(','));
                expect(']');
            }
            break;
        case 't':
            word("true");
            break;
        case 'f':
            word("false");
            break;
        case 'n':
            word("null");
            break;
        default:
            number();
        }
        return QByteArrayView(begin, m_at - begin);
    }

private:
    void word(QByteArrayView text)
    {
        if (m_end - m_at < text.size() || QByteArrayView(m_at, text.size()) != text) {
            fail();
            return;
        }
        m_at += text.size();
    }

    // A plain number: an optional minus, an integer part without leading zeros, an optional
    // fraction. Exponents and very long numbers are left to the general decoding, whose
    // reading of them this need not match.
    void number()
    {
        const char* begin = m_at;
        if (m_at < m_end && *m_at == '-')
            ++m_at;
        const char* digits = m_at;
        while (m_at < m_end && *m_at >= '0' && *m_at <= '9')
            ++m_at;
        if (m_at == digits || (*digits == '0' && m_at - digits > 1)) {
            fail();
            return;
        }
        if (m_at < m_end && *m_at == '.') {
            const char* fraction = ++m_at;
            while (m_at < m_end && *m_at >= '0' && *m_at <= '9')
                ++m_at;
            if (m_at == fraction) {
                fail();
                return;
            }
        }
        if (m_at - begin > 15 || (m_at < m_end && (*m_at == 'e' || *m_at == 'E')))
            fail();
    }

    const char* m_at;
    const char* m_end;
    bool m_failed = false;
};

std::optional<Presence> presenceOf(QByteArrayView text)
{
    static constexpr std::array<std::pair<const char*, Presence>, 5> states{
        {{"idle", Presence::Idle},
         {"ringing", Presence::Ringing},
         {"busy", Presence::Busy},
         {"dnd", Presence::Dnd},
         {"offline", Presence::Offline}}};
    for (const auto& [name, state] : states)
        if (text == QByteArrayView(name))
            return state;
    return std::nullopt;
}

// One user's entry: an object with a "state" among other members.
std::optional<Presence> readEntry(Cursor& in)
{
    std::optional<Presence> state;
    const bool read = in.object([&](QByteArrayView key) {
        if (key != QByteArrayView("state")) {
            in.skipValue(1);
            return true;
        }
        if (state)
            return false;
        state = presenceOf(in.plainString());
        return state.has_value();
    });
    return read ? state : std::nullopt;
}

// The "users" object into the table; false when it is not taken.
bool readUsers(Cursor& in, PresenceTable::Builder& users)
{
    return in.object([&](QByteArrayView id) {
        const std::optional<Presence> state = readEntry(in);
        // An id the general decoding might cut or refuse is left to it.
        if (!state || id.isEmpty() || id.size() > JsonReader::maxIdLength)
            return false;
        users.add(id, *state);
        return true;
    });
}

// The "data" object: its users into the table, the text of its "groups".
bool readData(Cursor& in, PresenceTable::Builder& users, std::optional<QByteArrayView>& groups)
{
    bool haveUsers = false;
    const bool read = in.object([&](QByteArrayView key) {
        if (key == QByteArrayView("users"))
            return !std::exchange(haveUsers, true) && readUsers(in, users);
        if (key == QByteArrayView("groups")) {
            if (groups)
                return false;
            groups = in.skipValue(1);
            return true;
        }
        in.skipValue(1);
        return true;
    });
    return read && haveUsers;
}

} // namespace

std::optional<PresenceFrameReader> PresenceFrameReader::read(QByteArrayView frame)
{
    Cursor in(frame);
    std::optional<QByteArrayView> type;
    std::optional<QByteArrayView> topic;
    // The text of "data" when it came before the envelope said what the frame is.
    std::optional<QByteArrayView> dataText;
    bool dataRead = false;
    PresenceTable::Builder users;
    std::optional<QByteArrayView> groupsText;
    const auto isPresenceSnapshot = [&] {
        return type == QByteArrayView("snapshot") && topic == QByteArrayView("presence");
    };
    const bool taken = in.object([&](QByteArrayView key) {
        if (key == QByteArrayView("type") || key == QByteArrayView("topic")) {
            std::optional<QByteArrayView>& field = key == QByteArrayView("type") ? type : topic;
            if (field)
                return false;
            field = in.plainString();
            // Another kind of frame: the general decoding's.
            return !type || !topic || isPresenceSnapshot();
        }
        if (key == QByteArrayView("code"))
            return false;
        if (key == QByteArrayView("data")) {
            if (dataText || dataRead)
                return false;
            if (!isPresenceSnapshot()) {
                dataText = in.skipValue();
                return true;
            }
            dataRead = true;
            return readData(in, users, groupsText);
        }
        in.skipValue();
        return true;
    });
    if (!taken || !in.atEnd() || !isPresenceSnapshot())
        return std::nullopt;
    if (dataText) {
        Cursor data(*dataText);
        if (!readData(data, users, groupsText))
            return std::nullopt;
    } else if (!dataRead) {
        return std::nullopt;
    }

    PresenceFrameReader read;
    bool duplicates = false;
    read.users = users.finish(&duplicates);
    if (duplicates)
        return std::nullopt;
    if (groupsText) {
        // A few groups: read as the general decoding reads them, from their own small document.
        const QByteArray wrapped = "{\"groups\":" + groupsText->toByteArray() + '}';
        try {
            read.groups = JsonReader(JsonReader::parse(wrapped))
                              .optionalRecordMap<PresenceSnapshotGroup>(QStringLiteral("groups"));
        } catch (const JsonReader::Error&) {
            return std::nullopt;
        }
    }
    return read;
}

} // namespace kq::live
