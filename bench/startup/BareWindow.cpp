// The baseline for the start-up benchmark: a bare Qt Quick window started the way the app is,
// reporting its first frame on the same line.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <cstdio>
#include <ctime>

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(QByteArrayLiteral(
        "import QtQuick\nWindow { width: 920; height: 640; visible: true; title: \"bare\"\n"
        "Rectangle { anchors.fill: parent; color: \"#f5f5f7\" } }"));
    if (engine.rootObjects().isEmpty())
        return 1;
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [] {
            // When it was and the main thread's CPU time then, read here: the reader may be
            // late to see the line.
            timespec now{};
            timespec cpu{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
            std::printf("first-frame %lld %lld\n",
                        static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec,
                        static_cast<long long>(cpu.tv_sec) * 1000000000LL + cpu.tv_nsec);
            std::fflush(stdout);
        },
        Qt::SingleShotConnection);
    return QGuiApplication::exec();
}
