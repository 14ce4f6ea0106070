/*
 * Asks the audio module whether the default output is built in, and keeps that question off the UI
 * thread. Each refresh starts a self-deleting QThread whose result comes back through a shared
 * atomic. The finished handler, running on the probe's thread, stores and emits the answer and
 * starts one more question if any were asked meanwhile.
 */
#include "platform/AudioOutput.h"

#include "platform/AudioModule.h"

#include <QThread>

#include <atomic>
#include <memory>

namespace kq {

std::optional<bool> outputIsBuiltIn()
{
    const audioModule::Entries* module = audioModule::entries();
    if (!module)
        return std::nullopt;
    const int answer = module->outputIsBuiltIn();
    // Any negative answer counts as unknown; 1 is built in and every other value is not.
    return answer < 0 ? std::nullopt : std::optional<bool>(answer == 1);
}

bool isBuiltInOutput()
{
    return outputIsBuiltIn().value_or(false);
}

BuiltInOutputProbe::BuiltInOutputProbe(QObject* parent) : QObject(parent) {}

BuiltInOutputProbe::~BuiltInOutputProbe()
{
    // A running question finishes on its own and its thread deletes itself; only the answer is
    // dropped, with this object.
    if (m_thread)
        m_thread->disconnect(this);
}

void BuiltInOutputProbe::refresh()
{
    if (m_thread) {
        m_again = true;
        return;
    }
    // -1 while the output cannot be told, else 0 or 1.
    auto answer = std::make_shared<std::atomic<int>>(-1);
    m_thread = QThread::create([answer] {
        const std::optional<bool> builtIn = outputIsBuiltIn();
        answer->store(builtIn ? int(*builtIn) : -1);
    });
    m_thread->setObjectName(QStringLiteral("net.palvox.kq.output-probe"));
    connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
    connect(m_thread, &QThread::finished, this, [this, answer] {
        m_thread = nullptr;
        const int value = answer->load();
        m_builtIn = value < 0 ? std::nullopt : std::optional<bool>(value == 1);
        emit answered(m_builtIn.value_or(false));
        // Any number of refreshes during one run come down to a single new run, started only after
        // this answer is stored and emitted.
        if (std::exchange(m_again, false))
            refresh();
    });
    m_thread->start();
}

} // namespace kq
