#pragma once

// A company of a given size for the benchmarks: the development PBX's built-in fixture with
// generated colleagues added until it has that many users, each with a name (with accents, as
// real names have), an e-mail address and an extension; every other one has a direct number and
// every third one a picture. bench_company writes it for `palvox-devpbx --data FILE`.
#include "devpbx/Company.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

namespace kq::bench {

// The id of the i-th generated colleague.
inline QString generatedId(int i)
{
    return QStringLiteral("u-gen-%1").arg(i);
}

inline devpbx::Company generatedCompany(int colleagues)
{
    static const QStringList first{"Änna", "Ben",  "Chloé",  "Jürgen", "Zoë",
                                   "Åsa",  "José", "Łukasz", "Mei",    "Olafur"};
    static const QStringList last{"Lindqvist", "Okafor",     "Dubois", "Müller",
                                  "Nakamura",  "Sigurðsson", "García", "Kowalski"};
    devpbx::Company company = devpbx::Company::builtIn();
    QJsonArray users = company.list(QStringLiteral("users"));
    for (int i = 0; users.size() < colleagues; ++i) {
        const QString id = generatedId(i);
        QJsonObject user{
            {"id", id},
            {"name", QStringLiteral("%1 %2 %3")
                         .arg(first.at(i % first.size()), last.at((i / 10) % last.size()))
                         .arg(i)},
            {"email", QStringLiteral("user%1@example.test").arg(i)},
            {"extension", QString::number(10000 + i)},
            {"dnd", false},
        };
        if (i % 2 == 0)
            user.insert(QStringLiteral("numbers"),
                        QJsonArray{QStringLiteral("+4930%1").arg(2000000 + i)});
        if (i % 3 == 0)
            user.insert(
                QStringLiteral("avatar"),
                QJsonObject{{"url", QStringLiteral("/api/pictures/") + id}, {"version", "1"}});
        users.append(user);
    }
    company.data().insert(QStringLiteral("users"), users);
    return company;
}

} // namespace kq::bench
