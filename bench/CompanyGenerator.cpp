// Writes a generated company of the given size (GeneratedCompany.h) for the development PBX:
//
//   bench_company <colleagues> > company.json
//   palvox-devpbx --sip --data company.json
#include "GeneratedCompany.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QTextStream>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int colleagues = argc > 1 ? QByteArray(argv[1]).toInt() : 0;
    if (colleagues <= 0) {
        QTextStream(stderr) << "usage: bench_company <colleagues> > company.json\n";
        return 2;
    }
    const QByteArray text = QJsonDocument(kq::bench::generatedCompany(colleagues).data())
                                .toJson(QJsonDocument::Compact);
    std::fwrite(text.constData(), 1, std::size_t(text.size()), stdout);
    return 0;
}
